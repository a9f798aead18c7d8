#pragma once
// The dashboard of a run: its page, made from the run's figures once the
// reports are written.

#include <string>

#include "figures/figures.h"

namespace loom {

// The page of a run. The top tens' names are those of the figures' host
// names: each was looked up for the report's own top-ten block, so the page
// asks the resolver nothing new and adds nothing to the run log's counts.
std::string renderDashboard(const Figures& figures);

}  // namespace loom
