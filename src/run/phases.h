#pragma once
// The phases of a run as the driver calls them, each on the run's context:
// they hand every layer just the values it works on.

#include "accounting/traffic_table.h"
#include "report/report_run.h"
#include "run/context.h"

namespace loom {

// Fills the netmask table.
void buildDotMaskBits(RunContext& ctx);
// Completes the settings from the configuration file.
void parseConfig(RunContext& ctx);
// Reads the log files named on the command line into the tables.
void parseLogfile(RunContext& ctx);
// Ends the run when no record passed the filters.
void checkForHits(RunContext& ctx);

// The report writer's view of the context.
ReportRun reportRunOf(RunContext& ctx);
// One section of the reports; see ausgabe in report/report.h.
void ausgabe(RunContext& ctx, const TrafficTable& table);

// Writes the end line with a fresh date text and the separator, then closes
// the run log.
void endLog(RunContext& ctx);

}  // namespace loom
