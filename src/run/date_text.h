#pragma once
// The date text of the run log and the report titles, and the CPU clock of
// the run's summary.

#include <string>

#include "run/context.h"

namespace loom {

// `date +"%d.%m.%Y %X"` through /bin/sh -c; its output without one trailing
// newline, empty when it cannot be run.
DateText runDateCommand();

// User CPU time of this process in seconds (clock ticks / 100 on Linux).
double processUserCpuSeconds();

// Runs the run's date command and records its exit code for the exit
// status of a later fatal stop.
std::string dateText(RunContext& ctx);

}  // namespace loom
