#pragma once
// Reading the log files into the four traffic tables: what the reading
// works on, and the reading itself.

#include <string>
#include <vector>

#include "accounting/accounting_state.h"
#include "accounting/filter_stages.h"
#include "tables/traffic_table.h"
#include "config/run_options.h"
#include "output/sink.h"

namespace loom {

// What reading the log works on.
struct LogReading {
  RecordFilters filters;
  KeptFigures keep;  // what the documents read beyond the entry rows
  AccountingState& state;  // the netmask table must be filled
  AccountingCounters& counters;
  TrafficTables& tables;
  Sink& out;  // the diagnostic lines of a malformed account network
  Sink& err;  // the notices for logs that cannot be read whole; the progress line
  bool stderrIsTerminal = false;  // a long read may show a progress line
};

// Reads the log files `names`, in order and as one log, plain or
// compressed, into the tables and counters. A file that cannot be read
// whole is named on standard error and noted in the state (logfileError,
// inputLost).
void parseLogfile(const std::vector<std::string>& names, LogReading& reading);

}  // namespace loom
