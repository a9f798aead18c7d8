/*
 * Puts a configuration through the parsers and readers of a run and gathers what they refuse as
 * lines of text, so that one fault does not hide the next. The content is read twice: into a raw
 * map, which tells whether a key is set, and through parseConfig into the typed settings. Stages
 * that stop by throwing write into a sink first, and that text becomes fault lines. Output paths
 * are examined last, with stat and access only.
 */
#include "history_tool/config_check.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "config/config_file.h"
#include "config/history_settings.h"
#include "config/run_options.h"
#include "config/settings.h"
#include "config/text_value.h"
#include "history/database_uri.h"
#include "history/history_error.h"
#include "history/server/pg_connection.h"
#include "net/host_groups.h"
#include "net/network_filter.h"
#include "output/fatal.h"
#include "output/run_log.h"
#include "output/sink.h"

namespace loom {

namespace {

// Holds the name by reference, so the caller's string must outlive this object.
struct Faults {
  const std::string& name;
  std::vector<std::string> lines;

  void add(std::string_view key, const std::string& what) {
    lines.push_back(name + ": " + std::string(key) + ": " + what);
  }
  // The lines a stage of the run writes before it stops ("KEY: what\n").
  void addWritten(const std::string& text) {
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t nl = text.find('\n', start);
      // Without a final newline nl is npos, and the huge count makes substr take the rest. "A:
      // x\nB: y\n" gives two lines, with no empty third one.
      lines.push_back(name + ": " + text.substr(start, nl - start));
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
  }
};

// The masks must have been filled by buildDotMaskBits before this call; each refused entry gets a
// line of its own.
void checkNetworks(Faults& faults, std::string_view key, const std::vector<std::string>& entries,
                   const DotMaskBits& masks) {
  for (const std::string& entry : entries) {
    if (!parseNetworkFilter(entry, masks)) {
      faults.add(key, "\"" + entry + "\": not a network (a.b.c.d/len or a.b.c.d:m.m.m.m)");
    }
  }
}

// Why a run could not write the file `path`, nothing when it could: an
// existing file must be writable and no directory, a missing one must be
// creatable in its directory.
std::optional<std::string> unwritable(const std::string& path) {
  if (path == "-") return std::nullopt;  // standard output
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    // Tested before access, which can grant write permission on a directory although no file can
    // be written under that name.
    if (S_ISDIR(info.st_mode)) return "\"" + path + "\" is a directory";
    if (::access(path.c_str(), W_OK) != 0) {
      return "\"" + path + "\" cannot be written: " + std::strerror(errno);
    }
    return std::nullopt;
  }
  // Only a missing file goes on to the directory test; other stat errors, such as a path component
  // that is no directory, are reported as they are.
  if (errno != ENOENT) return "\"" + path + "\": " + std::strerror(errno);
  const std::size_t slash = path.find_last_of('/');
  // "out.txt" gives ".", "/out.txt" gives "/" and "a/out.txt" gives "a".
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  // Creating a file needs both write and search permission on its directory. A missing directory
  // fails here too.
  if (::access(dir.c_str(), W_OK | X_OK) != 0) {
    return "\"" + path + "\" cannot be created in " + dir + ": " + std::strerror(errno);
  }
  return std::nullopt;
}

void checkOutput(Faults& faults, std::string_view key, const OutputName& name) {
  // An unset name means no such output, which is no fault; a name set to nothing is one.
  if (!name) return;
  if (name->empty()) {
    faults.add(key, "the file name is empty");
    return;
  }
  if (const std::optional<std::string> why = unwritable(*name)) faults.add(key, *why);
}

}  // namespace

std::vector<std::string> configurationFaults(std::string_view content, const std::string& name) {
  Faults faults{name, {}};
  ConfigMap config;
  readConfigLines(content, config);

  // loomtabulator stops without NETS_TO_ACCOUNT before it reads any other
  // key; the check reads them all, so it reads the rest with a stand-in
  // network (the last line of a key wins).
  std::string text(content);
  const auto nets = config.find("NETS_TO_ACCOUNT");
  if (nets == config.end() || countsAsFalse(nets->second)) {
    faults.add("NETS_TO_ACCOUNT", "not set: loomtabulator has no network to account");
    text += "\nNETS_TO_ACCOUNT = 0.0.0.0/0\n";
  }
  Settings settings;
  settings.configfile = "-";
  std::istringstream in(text);
  RunLog silent;  // never opened: the warnings of a run go nowhere
  parseConfig(settings, silent, in);
  const RunOptions options = runOptionsOf(settings);

  DotMaskBits masks;
  buildDotMaskBits(masks);
  // Only networks the configuration itself names are checked here; an unset key already has its
  // line from above.
  if (nets != config.end() && countsAsTrue(nets->second)) {
    checkNetworks(faults, "NETS_TO_ACCOUNT", settings.netsToAccount, masks);
  }
  checkNetworks(faults, "NETS_TO_DROP", settings.netsToDrop, masks);

  StringSink written;
  try {
    readHostGroups(options.hostGroups, written);
  } catch (const FatalStop&) {
    // Catching the stop lets the later checks run. Text written without a stop is dropped, as it
    // did not keep the run from going on.
    faults.addWritten(written.str());
  }
  StringSink partners;
  try {
    checkHistoryPartners(settings.CFG_HISTORY_PARTNERS, partners);
  } catch (const FatalStop&) {
    faults.addWritten(partners.str());
  }

  if (const std::optional<std::string> day = historySettingsOf(config).billingDay;
      day && !billingDayValue(*day)) {
    faults.add("BILLING_DAY", "\"" + *day + "\": not a day of the month from 1 to 31");
  }

  if (options.historyFile && isDatabaseUri(*options.historyFile)) {
    try {
      // Called only for the exception it raises on a URI it refuses; a URI is no path, so the file
      // checks are left to the other branch.
      connectionParameters(*options.historyFile);
    } catch (const HistoryError& e) {
      faults.add("HISTORY_DATABASE", e.message);
    }
  } else {
    checkOutput(faults, "HISTORY_DATABASE", options.historyFile);
  }
  checkOutput(faults, "OUTPUT_TEXT_FILENAME", options.textFile);
  checkOutput(faults, "OUTPUT_HTML_FILENAME", options.htmlFile);
  checkOutput(faults, "OUTPUT_JSON_FILENAME", options.jsonFile);
  checkOutput(faults, "OUTPUT_CSV_FILENAME", options.csvFile);
  checkOutput(faults, "OUTPUT_DASHBOARD_FILENAME", options.dashboardFile);
  checkOutput(faults, "OUTPUT_PROMETHEUS_FILENAME", options.prometheusFile);
  // A member of a local object is not moved on return by itself; without std::move the lines would
  // be copied.
  return std::move(faults.lines);
}

}  // namespace loom
