#pragma once
// The command line: options, the log file names, the usage text and the
// version line.

namespace loom {

struct RunContext;

// Sets CFG_OUTPUT_LEVEL, CFG_OUTPUT_FORMAT, CFG_DATE, configfile and
// logfiles (the log file names as given, in order). Returns false
// when the usage text or the version line was written and the process is to
// end with status 0. A wrong command line raises FatalStop.
bool parseCommandline(RunContext& ctx);

// Writes the usage text to ctx.out.
void showUsage(RunContext& ctx);

}  // namespace loom
