#pragma once
// The accounting phase of a run: the netmask table, reading the log file
// into the four traffic tables, and the no-record stop.

namespace loom {

struct RunContext;

// Fills ctx.accounting.dotMaskBits.
void buildDotMaskBits(RunContext& ctx);
// Reads the log files named on the command line (ctx.args), in order and
// as one log, plain or compressed, into ctx.tables and ctx.counters. A file
// that cannot be read whole is named on standard error and noted in
// ctx.accounting (logfileError, inputLost).
void parseLogfile(RunContext& ctx);
// Ends the run (FatalStop) when no record passed the filters.
void checkForHits(RunContext& ctx);

}  // namespace loom
