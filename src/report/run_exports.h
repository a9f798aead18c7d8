#pragma once
// The exports within a run of the report writer: started once the report
// files are open, fed by the report's entry walk, finished before the files
// are closed.

#include <string>

#include "accounting/traffic_table.h"
#include "config/settings.h"
#include "report/report_run.h"

namespace loom {

class TrafficExport;

// Run 1, after the documents are open: the start of the exports.
void startExports(ReportRun& run);
// Before a section's entry walk (run.thisIsRun is the section): the export
// that takes the walk's entry rows, or nullptr when the run writes none.
TrafficExport* beginExportTable(ReportRun& run, const TrafficTable& table);
void endExportTable(ReportRun& run);
// Run 4: the end of the exports and the dashboard, before their files
// are closed.
void finishExports(ReportRun& run);

// The run-log line "Exports written: JSON FILE, CSV FILE, dashboard FILE\n"
// naming the exports the settings ask for; empty when there are none.
std::string exportsWrittenLine(const Settings& settings);

}  // namespace loom
