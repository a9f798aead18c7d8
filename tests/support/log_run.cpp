/*
 * Builds a run with a report level filled in and prints a table for comparison. The level is
 * settled before the base class is constructed, since that already stores the arguments.
 */
#include "support/log_run.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace acctest {
namespace {

std::vector<std::string> withLevel(const std::string& configLines,
                                   std::vector<std::string> extraArgs) {
  // A plain text search: any mention of the key counts as a set level.
  if (configLines.find("OUTPUT_LEVEL") == std::string::npos &&
      std::find(extraArgs.begin(), extraArgs.end(), "-l") == extraArgs.end()) {
    extraArgs.insert(extraArgs.begin(), {"-l", "long"});
  }
  return extraArgs;
}

}  // namespace

LogRun::LogRun(const std::string& configLines, const std::string& log,
               std::vector<std::string> extraArgs)
    : ConfiguredRun(configLines, log, withLevel(configLines, std::move(extraArgs))) {}

std::string dump(const loom::TrafficTable& t) {
  std::string s;
  for (std::string_view row : t.rowKeys()) {
    s.append(row).append(":");
    const loom::TrafficRow* r = t.findRow(row);
    for (std::string_view col : r->columnKeys()) {
      char num[64];
      // 17 significant digits tell any two different doubles apart, while 1200 still prints as
      // "1200".
      std::snprintf(num, sizeof num, "%.17g", *r->get(col));
      s.append(" ").append(col).append("=").append(num);
    }
    s.append("\n");
  }
  return s;
}

}  // namespace acctest
