#pragma once
// The first section's traffic by service: a line per listed service, MISC
// for the rest, and the TOTAL line.

#include <vector>

#include "figures/figures.h"
#include "report/section.h"

namespace loom {

// `lines` is the run's breakdown; `total` its grand total.
void writeServiceBreakdown(Section& s, const std::vector<ServiceLine>& lines, double total);

}  // namespace loom
