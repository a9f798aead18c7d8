#pragma once
// The accounting phase of a run: the netmask table, reading the log file
// into the four traffic tables, and the no-record stop.

namespace loom {

struct RunContext;

// Fills ctx.accounting.dotMaskBits.
void buildDotMaskBits(RunContext& ctx);
// Reads the log file named on the command line (ctx.args[0]) into
// ctx.tables and ctx.counters.
void parseLogfile(RunContext& ctx);
// Ends the run (FatalStop) when no record passed the filters.
void checkForHits(RunContext& ctx);

}  // namespace loom
