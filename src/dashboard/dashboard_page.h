#pragma once
// The dashboard page: one HTML5 document that stands alone (inline CSS and
// SVG, no script, no request to anywhere), readable on a phone, in print
// and in a dark colour scheme. At the top, tiles with the router, the
// period, the total, the record counts and the time of the run; then the
// bytes per day as a bar chart, and the service breakdown (with HOST_GROUPS
// followed by the groups' sent and received bytes) and the four top tens as
// tables of horizontal bars, each with its bytes and share as text.

#include <string>
#include <string_view>

#include "dashboard/dashboard_figures.h"

namespace loom {

std::string dashboardPage(const DashboardFigures& figures);

// The page's style sheet, for other pages of the same look.
std::string_view dashboardStyle();

}  // namespace loom
