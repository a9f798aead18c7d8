#include "report/run_exports.h"

#include "config/export_settings.h"
#include "report/export.h"
#include "report/figures.h"
#include "report/names.h"
#include "report/run_dashboard.h"
#include "run/context.h"

namespace loom {

namespace {

std::string_view trimmed(std::string_view name) {
  constexpr std::string_view space = " \t\n\r\f\v";
  std::size_t first = name.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return name.substr(first, name.find_last_not_of(space) - first + 1);
}

// Host names as the reports show them, from the run's cache of answers.
// The run log counts the lookups of the reports; these add nothing to it.
HostNameFunction hostNames(RunContext& ctx) {
  return [&ctx](std::string_view address) -> std::optional<std::string> {
    if (ctx.platform.names == nullptr) return std::nullopt;
    return ctx.nameCache.lookup(*ctx.platform.names, address);
  };
}

}  // namespace

void startExports(RunContext& ctx) {
  ReportFiles& r = ctx.reports;
  const bool exports = r.JSONOUTFILE != nullptr || r.CSVOUTFILE != nullptr;
  if (!exports && r.DASHOUTFILE == nullptr) return;
  const Settings& s = ctx.settings;
  const Counters& c = ctx.counters;
  RunFigures figures = collectRunFigures(
      actualversion, s, ctx.lokalzeit, RecordCounts{c.anzahlacctzeilen, c.matchedacctzeilen, c.countDropped},
      ctx.tables, [&ctx](std::string_view key) { return serviceName(ctx, key); });
  if (r.DASHOUTFILE != nullptr) r.dashboardFigures = std::make_unique<RunFigures>(figures);
  if (!exports) return;
  r.exports = std::make_unique<TrafficExport>(r.JSONOUTFILE, r.CSVOUTFILE,
                                              s.CFG_OUTPUT_LEVEL.value_or("") == "LONG");
  r.exports->begin(std::move(figures));
}

TrafficExport* beginExportTable(RunContext& ctx, const TrafficTable& table, int run) {
  TrafficExport* exports = ctx.reports.exports.get();
  if (exports == nullptr) return nullptr;
  const TableKind kind = tableKindOfRun(run);
  // The reports look up the names they list (SHORT and LONG) side by side
  // beforehand; at COMPACT they list none, so the export's are looked up
  // here the same way.
  if (ctx.platform.names != nullptr && resolvesRows(kind, ctx.settings) &&
      ctx.settings.CFG_OUTPUT_LEVEL.value_or("") == "COMPACT") {
    std::vector<std::string_view> keys = table.rowKeys();
    std::erase(keys, SUMME);
    ctx.nameCache.prefetch(*ctx.platform.names, keys);
  }
  exports->beginTable(TableFigures(kind, table, ctx.settings, hostNames(ctx)));
  return exports;
}

void endExportTable(RunContext& ctx) {
  if (ctx.reports.exports) ctx.reports.exports->endTable();
}

void finishExports(RunContext& ctx) {
  writeDashboard(ctx);
  if (ctx.reports.exports) ctx.reports.exports->finish();
  ctx.reports.exports.reset();
}

std::string exportsWrittenLine(const Settings& s) {
  std::string line;
  auto add = [&line](const char* what, const OptText& name) {
    line += line.empty() ? "Exports written: " : ", ";
    line += what;
    line += ' ';
    line += trimmed(name.value_or(""));
  };
  if (jsonExportWanted(s)) add("JSON", s.CFG_OUTPUT_JSON_FILENAME);
  if (csvExportWanted(s)) add("CSV", s.CFG_OUTPUT_CSV_FILENAME);
  if (dashboardWanted(s)) add("dashboard", s.CFG_OUTPUT_DASHBOARD_FILENAME);
  if (!line.empty()) line += '\n';
  return line;
}

}  // namespace loom
