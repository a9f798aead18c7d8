#pragma once
// The report writer: one call per traffic table, in the order accS, accD,
// accSI, accDI. Call 1 opens the reports, call 4 writes the trailer and
// closes them.

#include "accounting/traffic_table.h"
#include "report/report_run.h"

namespace loom {

void ausgabe(ReportRun& run, const TrafficTable& table);

// Flushes and closes the report documents that are still open, after a
// stop; standard output is flushed, never closed.
void closeReportsAfterStop(ReportRun& run);

}  // namespace loom
