#pragma once
// The documents of a run and their files: the classic report (text, HTML
// or both), the JSON and CSV exports and the dashboard page. The run opens
// every file first, collects the figures once, and has each document write
// its part in turn over them.

#include <memory>
#include <string>
#include <vector>

#include "config/run_options.h"
#include "output/output_files.h"
#include "output/sink.h"

namespace loom {

struct RunContext;

// Writes every document of the run, from opening the files (after the
// check that none lands on another file of the run) to closing them. The
// report's four sections come in the order of the tables accS, accD, accSI
// and accDI; each table is walked once for the report and the exports.
void ausgabe(RunContext& ctx);

// Every file the run writes, in the order they are opened and compared:
// the documents, the history database when it is a file, the metrics file.
std::vector<OutputRequest> runOutputs(RunContext& ctx);

// What no output of the run may be written over: the logs read, the
// configuration, the run log, and where "-" goes.
OutputGuards runOutputGuards(const RunContext& ctx);

// Flushes and closes the documents that are still open, after a stop;
// standard output is flushed, never closed.
void closeDocumentsAfterStop(RunContext& ctx);

// The run-log line "Exports written: JSON FILE, CSV FILE, dashboard FILE\n"
// naming the exports the options ask for; empty when there are none.
std::string exportsWrittenLine(const RunOptions& options);

}  // namespace loom
