#include "report/run_dashboard.h"

#include <array>
#include <vector>

#include "report/dashboard_figures.h"
#include "report/dashboard_page.h"

namespace loom {

std::string renderDashboard(const RunFigures& run, const TrafficTables& tables,
                            const Settings& settings, const HostNameFunction& hostName) {
  std::vector<TableFigures> figures;
  figures.reserve(kTableKinds.size());
  std::array<const TableFigures*, 4> order{};
  for (std::size_t i = 0; i < kTableKinds.size(); ++i) {
    figures.emplace_back(kTableKinds[i], tableOf(tables, kTableKinds[i]), settings, hostName);
    order[i] = &figures.back();
  }
  return dashboardPage(collectDashboardFigures(run, order));
}

void writeDashboard(ReportRun& run) {
  ReportFiles& r = run.reports;
  if (r.DASHOUTFILE == nullptr || !r.dashboardFigures) return;
  // The top tens' names come from the answers the reports got: every one
  // of them was looked up for the report's own top-ten block, so this asks
  // the resolver nothing new and adds nothing to the run log's counts.
  NameLookup* lookup = run.names.lookup;
  NameCache& cache = run.names.cache;
  HostNameFunction hostName = [lookup, &cache](std::string_view address) {
    return lookup == nullptr ? std::nullopt : cache.lookup(*lookup, address);
  };
  r.DASHOUTFILE->write(renderDashboard(*r.dashboardFigures, run.tables, run.settings, hostName));
  r.dashboardFigures.reset();
}

}  // namespace loom
