#pragma once
// The platform side of the run driver: the date command and the CPU clock.

#include "run/context.h"

namespace loom {

// `date +"%d.%m.%Y %X"` through /bin/sh -c; its output without one trailing
// newline, empty when it cannot be run.
DateText runDateCommand();

// User CPU time of this process in seconds (clock ticks / 100 on Linux).
double processUserCpuSeconds();

}  // namespace loom
