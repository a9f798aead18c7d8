/*
 * Carries a run's data to the JSON and CSV exports and to the dashboard. startExports collects the
 * run's figures once, keeps a copy for the dashboard and hands the rest to a TrafficExport. Each
 * table is then bracketed by beginExportTable and endExportTable, and finishExports writes the
 * page, completes the export and releases it. With no JSON or CSV sink there is no TrafficExport,
 * and the table calls do nothing.
 */
#include "report/run_exports.h"

#include "config/export_settings.h"
#include "report/export.h"
#include "report/figures.h"
#include "report/names.h"
#include "report/run_dashboard.h"

namespace loom {

namespace {

// The result is a view into `name`, so it lives no longer than that text; a name of nothing but
// white space gives an empty view.
std::string_view trimmed(std::string_view name) {
  constexpr std::string_view space = " \t\n\r\f\v";
  std::size_t first = name.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return name.substr(first, name.find_last_not_of(space) - first + 1);
}

// Host names as the reports show them, from the run's cache of answers.
// The run log counts the lookups of the reports; these add nothing to it.
HostNameFunction hostNames(ReportRun& run) {
  NameLookup* lookup = run.names.lookup;
  // The returned function holds a reference to the cache, which must outlive it; `run` itself is
  // not captured.
  NameCache& cache = run.names.cache;
  return [lookup, &cache](std::string_view address) -> std::optional<std::string> {
    if (lookup == nullptr) return std::nullopt;
    return cache.lookup(*lookup, address);
  };
}

}  // namespace

void startExports(ReportRun& run) {
  ReportFiles& r = run.reports;
  const bool exports = r.JSONOUTFILE != nullptr || r.CSVOUTFILE != nullptr;
  if (!exports && r.DASHOUTFILE == nullptr) return;
  const Settings& s = run.settings;
  const AccountingCounters& c = run.records;
  NameLookup* names = run.names.lookup;
  RunFigures figures = collectRunFigures(
      run.version, s, run.lokalzeit,
      RecordCounts{c.anzahlacctzeilen, c.matchedacctzeilen, c.countDropped}, run.tables,
      [names](std::string_view key) { return serviceName(names, key); });
  // Copied here because begin() below takes the original by move.
  if (r.DASHOUTFILE != nullptr) r.dashboardFigures = std::make_unique<RunFigures>(figures);
  if (!exports) return;
  r.exports = std::make_unique<TrafficExport>(r.JSONOUTFILE, r.CSVOUTFILE,
                                              s.CFG_OUTPUT_LEVEL.value_or("") == "LONG");
  r.exports->begin(std::move(figures));
}

TrafficExport* beginExportTable(ReportRun& run, const TrafficTable& table) {
  TrafficExport* exports = run.reports.exports.get();
  if (exports == nullptr) return nullptr;
  const TableKind kind = tableKindOfRun(run.thisIsRun);
  // The reports look up the names they list (SHORT and LONG) side by side
  // beforehand; at COMPACT they list none, so the export's are looked up
  // here the same way.
  if (run.names.lookup != nullptr && resolvesRows(kind, run.settings) &&
      run.settings.CFG_OUTPUT_LEVEL.value_or("") == "COMPACT") {
    std::vector<std::string_view> keys = table.rowKeys();
    // SUMME is a row key but not an address, so it must not reach the resolver.
    std::erase(keys, SUMME);
    run.names.cache.prefetch(*run.names.lookup, keys);
  }
  // The table's figures get the name function only now, after the prefetch, so that its lookups
  // can be met from the cache.
  exports->beginTable(TableFigures(kind, table, run.settings, hostNames(run)));
  return exports;
}

void endExportTable(ReportRun& run) {
  if (run.reports.exports) run.reports.exports->endTable();
}

void finishExports(ReportRun& run) {
  // Called whether or not a dashboard is wanted, as writeDashboard returns by itself when there is
  // no sink or no figures.
  writeDashboard(run, hostNames(run));
  if (run.reports.exports) run.reports.exports->finish();
  run.reports.exports.reset();
}

std::string exportsWrittenLine(const Settings& s) {
  std::string line;
  auto add = [&line](const char* what, const OptText& name) {
    // Only the first export brings the heading, later ones a comma: "Exports written: JSON a.json,
    // CSV b.csv".
    line += line.empty() ? "Exports written: " : ", ";
    line += what;
    line += ' ';
    // The temporary string from value_or lives until the end of this statement, so the trimmed
    // view is still valid while it is appended.
    line += trimmed(name.value_or(""));
  };
  if (jsonExportWanted(s)) add("JSON", s.CFG_OUTPUT_JSON_FILENAME);
  if (csvExportWanted(s)) add("CSV", s.CFG_OUTPUT_CSV_FILENAME);
  if (dashboardWanted(s)) add("dashboard", s.CFG_OUTPUT_DASHBOARD_FILENAME);
  if (!line.empty()) line += '\n';
  return line;
}

}  // namespace loom
