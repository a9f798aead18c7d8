#pragma once
// The run's options as the code acts on them, derived once from the
// settings after the configuration is read: nothing later compares a
// setting's text to decide what to do.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/history_settings.h"
#include "config/settings.h"

namespace loom {

enum class Level { Compact, Short, Long };
enum class Format { Text, Html, Both };

// "COMPACT", "SHORT", "LONG" and "TEXT", "HTML", "BOTH": the names the run
// log, the exports and the history give the level and the format.
std::string_view levelName(Level level);
std::string_view formatName(Format format);

// What the accounting keeps beyond the tables' entry rows and totals.
struct KeptFigures {
  bool partnerCells = true;  // the cells of every entry and partner (LONG lists them)
  bool daySums = false;      // bytes per record date (the exports and the dashboard)
  bool history = false;      // every date's figures (the history of runs)
  // The figures of every local host per date (the history, HOST_GROUPS).
  bool hosts = false;
  // How many partners of each local host and date are kept by name (the
  // busiest; the others as one sum): HISTORY_PARTNERS.
  std::size_t hostPartners = ~std::size_t{0};
};

// An output file the run writes: its name as opened, trimmed of white
// space; "-" is standard output.
using OutputName = std::optional<std::string>;

struct RunOptions {
  Level level = Level::Compact;
  Format format = Format::Text;
  // The output switches: a text report is written (format TEXT or BOTH),
  // an HTML report is written (format HTML or BOTH).
  bool TEXT = false;
  bool HTML = false;
  // Reverse lookups of source / destination addresses.
  bool resolveSrc = false;
  bool resolveDest = false;
  double watermark = 0;  // services below this share in percent are summed as MISC
  // What the titles name: the router when BRICK_NAME is not empty, the date
  // when it counts as true.
  std::optional<std::string> router;
  std::optional<std::string> date;
  // The outputs; a name only for the documents the run writes.
  OutputName textFile;
  OutputName htmlFile;
  OutputName jsonFile;
  OutputName csvFile;
  OutputName dashboardFile;
  // The metrics file, replaced whole at the end of the run.
  OutputName prometheusFile;
  // The history database, and how many days its per-key and per-hour rows
  // are kept (none: all).
  OutputName historyFile;
  std::optional<int> historyKeepDays;
  // How many partners of a local host a stored day keeps by name.
  int historyPartners = kDefaultHistoryPartners;
  // HOST_GROUPS as written, none when it counts as false; the run parses it
  // (net/host_groups.h) before the log is read.
  std::optional<std::string> hostGroups;
  // The log files as given, in the order they are read.
  std::vector<std::string> logs;
  KeptFigures keep;
};

RunOptions runOptionsOf(const Settings& settings);

// A file name of the settings as it is opened: without the white space
// around it.
std::string trimmedName(std::string_view name);

// An optional file of the settings (a document, the history database):
// none when the name counts as false ("0", empty), else trimmed.
OutputName optionalOutput(const OptText& setting);

}  // namespace loom
