#pragma once

#include "run/context.h"

namespace loom {

// The real date command, CPU clock and name services.
Platform systemPlatform(NameLookup& names);

}  // namespace loom
