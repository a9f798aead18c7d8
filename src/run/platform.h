#pragma once
// The real machine behind a run: the date command, the CPU clock, the
// resolver and whether standard error is a terminal.

#include "run/context.h"

namespace loom {

// The real date command, CPU clock and name services.
Platform systemPlatform(NameLookup& names);

}  // namespace loom
