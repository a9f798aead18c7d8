/*
 * Turns a run's figures into the dashboard page, handing on at most four tables by pointer; places
 * without a table stay null.
 */
#include "dashboard/run_dashboard.h"

#include <array>

#include "dashboard/dashboard_figures.h"
#include "dashboard/dashboard_page.h"

namespace loom {

std::string renderDashboard(const Figures& figures) {
  std::array<const TableFigures*, 4> order{};
  for (std::size_t i = 0; i < order.size() && i < figures.tables.size(); ++i) {
    order[i] = &figures.tables[i];
  }
  return dashboardPage(collectDashboardFigures(figures.run, order));
}

}  // namespace loom
