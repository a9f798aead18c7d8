#pragma once
// The dashboard within a run: its page is made from the run's figures and
// the four tables once the reports are written, and handed to its file
// before the files are closed.

#include <string>

#include "accounting/traffic_table.h"
#include "config/settings.h"
#include "report/figures.h"
#include "report/report_run.h"

namespace loom {

// The page of a run. `hostName` gives the names of the top tens' entries
// where the settings resolve them.
std::string renderDashboard(const RunFigures& run, const TrafficTables& tables,
                            const Settings& settings, const HostNameFunction& hostName);

// Writes the page to the open dashboard file, if there is one. The top
// tens' names should come from the answers the reports got: each was
// looked up for the report's own top-ten block, so the page asks the
// resolver nothing new and adds nothing to the run log's counts.
void writeDashboard(ReportRun& run, const HostNameFunction& hostName);

}  // namespace loom
