#pragma once
// The exports within a run: started once the report files are open, fed by
// the report's entry walk, finished before the files are closed.

#include <string>

namespace loom {

struct RunContext;
struct Settings;
class TrafficExport;
class TrafficTable;

// Run 1, after the documents are open: the start of the exports.
void startExports(RunContext& ctx);
// Before a section's entry walk: the export that takes the walk's entry
// rows, or nullptr when the run writes none.
TrafficExport* beginExportTable(RunContext& ctx, const TrafficTable& table, int run);
void endExportTable(RunContext& ctx);
// Run 4: the end of the exports and the dashboard, before their files
// are closed.
void finishExports(RunContext& ctx);

// The run-log line "Exports written: JSON FILE, CSV FILE, dashboard FILE\n"
// naming the exports the settings ask for; empty when there are none.
std::string exportsWrittenLine(const Settings& settings);

}  // namespace loom
