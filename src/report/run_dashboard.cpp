/*
 * Rebuilds the figures of each table after the reports, joins them with the run's figures into one
 * page and writes that page to the dashboard's sink.
 */
#include "report/run_dashboard.h"

#include <array>
#include <vector>

#include "report/dashboard_figures.h"
#include "report/dashboard_page.h"

namespace loom {

std::string renderDashboard(const RunFigures& run, const TrafficTables& tables,
                            const Settings& settings, const HostNameFunction& hostName) {
  std::vector<TableFigures> figures;
  // `order` keeps pointers into this vector, so it must not reallocate while it grows.
  figures.reserve(kTableKinds.size());
  std::array<const TableFigures*, 4> order{};
  for (std::size_t i = 0; i < kTableKinds.size(); ++i) {
    figures.emplace_back(kTableKinds[i], tableOf(tables, kTableKinds[i]), settings, hostName);
    order[i] = &figures.back();
  }
  return dashboardPage(collectDashboardFigures(run, order));
}

void writeDashboard(ReportRun& run, const HostNameFunction& hostName) {
  ReportFiles& r = run.reports;
  if (r.DASHOUTFILE == nullptr || !r.dashboardFigures) return;
  r.DASHOUTFILE->write(renderDashboard(*r.dashboardFigures, run.tables, run.settings, hostName));
  // Dropping the figures makes a second call return without writing the page again.
  r.dashboardFigures.reset();
}

}  // namespace loom
