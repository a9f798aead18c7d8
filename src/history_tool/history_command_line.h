#pragma once
// The command line of loomtabulator-history, read once into typed options,
// and its usage text and version line.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history_query/period.h"

namespace loom {

enum class HistoryFormat { Text, Json, Csv, Prometheus };

struct HistoryOptions {
  std::optional<std::string> configFile;  // -c
  std::optional<std::string> database;    // --database
  std::optional<std::string> router;      // --router, the stored text exactly
  std::optional<long> from;               // day numbers
  std::optional<long> to;
  Step step = Step::Day;                  // --by
  std::size_t top = 10;
  std::optional<double> over;             // bytes
  HistoryFormat format = HistoryFormat::Text;
  std::optional<std::string> dashboard;   // the page's file
  // What is reported: the period (none of these), one local host, one
  // group or every group of HOST_GROUPS.
  std::optional<std::string> host;        // the address text as stored
  std::optional<std::string> group;       // a name of HOST_GROUPS, or "ungrouped"
  bool groups = false;
  std::optional<int> prefix;              // --prefix: the address tables by network
  std::optional<std::string> site;        // the site's directory
  // --cycle: the billing cycle holding today, or with a month the one that
  // starts in it (the day number of the month's first day).
  bool cycle = false;
  std::optional<long> cycleMonth;
  // --check: the configuration's faults instead of a report.
  bool check = false;
};

// The prefix lengths --prefix takes.
inline constexpr int kShortestPrefix = 8;
inline constexpr int kLongestPrefix = 32;

enum class CommandLineAction { Run, Help, Version };

// Reads `args` (without the program's name) into `options`. A wrong
// command line raises HistoryStop with kHistoryUsage.
CommandLineAction parseHistoryCommandLine(const std::vector<std::string>& args,
                                          HistoryOptions& options);

std::string_view historyUsage();
// "loomtabulator-history is version v1.22\n"
std::string historyVersionLine();

// "day", "week", "month".
std::string_view stepName(Step step);

}  // namespace loom
