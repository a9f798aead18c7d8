#include "report/run_dashboard.h"

#include <vector>

#include "report/dashboard_figures.h"
#include "report/dashboard_page.h"
#include "run/context.h"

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

void writeDashboard(RunContext& ctx) {
  ReportFiles& r = ctx.reports;
  if (r.DASHOUTFILE == nullptr || !r.dashboardFigures) return;
  // The top tens' names come from the answers the reports got: every one
  // of them was looked up for the report's own top-ten block, so this asks
  // the resolver nothing new and adds nothing to the run log's counts.
  HostNameFunction hostName = [&ctx](std::string_view address) -> std::optional<std::string> {
    if (ctx.platform.names == nullptr) return std::nullopt;
    return ctx.nameCache.lookup(*ctx.platform.names, address);
  };
  r.DASHOUTFILE->write(renderDashboard(*r.dashboardFigures, ctx.tables, ctx.settings, hostName));
  r.dashboardFigures.reset();
}

}  // namespace loom
