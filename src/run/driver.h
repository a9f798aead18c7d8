#pragma once
// One run of the program from start to end.

namespace loom {

struct RunContext;

// Calls the phases in order and returns the exit status. The one place
// where a FatalStop becomes the run-log line, endLog, the message on
// standard error and the status.
int runLoomtabulator(RunContext& ctx);

}  // namespace loom
