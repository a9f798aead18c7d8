#pragma once
// The bytes per day as an SVG bar chart: a bar per day on a common scale,
// the day under it and its bytes above it as text (a silent day shows only
// its day), the exact count in each bar's <title>, and the whole series in
// the drawing's <desc> for screen readers.

#include <string>
#include <vector>

#include "dashboard/dashboard_figures.h"

namespace loom {

// When every bar is a day of one month, the bars are named by the day
// alone and a note under the chart names the month.
void appendDayChart(std::string& out, const std::vector<DayBar>& days);

}  // namespace loom
