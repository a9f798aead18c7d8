#pragma once
// What the accounting tests look at: a whole run whose tables stay whole,
// and a table as text.

#include <string>
#include <vector>

#include "tables/traffic_table.h"
#include "support/acct_line.h"
#include "support/configured_run.h"
#include "support/in_process_run.h"
#include "support/messages.h"

namespace acctest {

using loomtest::acctLine;
using loomtest::kExampleLine;
using loomtest::kNoRecordLog;
using loomtest::kNoRecordMessage;
using loomtest::lastRunLogLine;

// A ConfiguredRun that gets "-l long" when neither the configuration nor
// `extraArgs` sets a level: the LONG report reads every cell, so the
// tables are kept whole.
struct LogRun : loomtest::ConfiguredRun {
  LogRun(const std::string& configLines, const std::string& log,
         std::vector<std::string> extraArgs = {});
};

// A table as text, rows and columns in reading order:
// "row: col=value col=value\n" per row.
std::string dump(const loom::TrafficTable& t);

}  // namespace acctest
