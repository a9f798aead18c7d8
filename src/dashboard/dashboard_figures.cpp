/*
 * Gathers what the dashboard page shows from a run's figures and its four tables.
 * collectDashboardFigures combines the service breakdown, the day series and one chart per table.
 * The result refers to the run and views the entry keys instead of copying them, so both must
 * outlive it.
 */
#include "dashboard/dashboard_figures.h"

#include <algorithm>
#include <unordered_set>

#include "output/calendar.h"
#include "figures/format.h"

namespace loom {

namespace {

// The longest run of silent days filled in: a leap year.
constexpr long kMaxFilledSpan = 366;

}  // namespace

std::vector<DayBar> daySeries(const RunFigures& run) {
  std::vector<DayBar> days;
  days.reserve(run.days.size());
  std::unordered_set<long> present;
  std::optional<DaySpan> logged;
  for (const DayFigure& d : run.days) {
    days.push_back({std::string(d.date), d.bytes});
    // A text that is no calendar date keeps its bar but does not widen the span.
    if (std::optional<long> n = calendarDay(d.date)) {
      present.insert(*n);
      if (!logged) logged = DaySpan{*n, *n};
      logged->first = std::min(logged->first, *n);
      logged->last = std::max(logged->last, *n);
    }
  }
  // A month's run shows every day of its month.
  std::optional<DaySpan> fill = run.date ? calendarMonth(*run.date) : std::nullopt;
  // The difference is one less than the number of days: 1 January to 31 December of a leap year
  // differ by 365 and are filled.
  if (!fill && logged && logged->last - logged->first < kMaxFilledSpan) fill = logged;
  if (fill) {
    for (long n = fill->first; n <= fill->last; ++n) {
      if (!present.contains(n)) days.push_back({dayText(n), 0.0});
    }
  }
  // Filled days were appended at the end, so the sort puts them in place; equal dates keep their
  // order.
  std::stable_sort(days.begin(), days.end(),
                   [](const DayBar& a, const DayBar& b) { return dayBefore(a.date, b.date); });
  return days;
}

TopTenChart topTenChart(const TableFigures& table) {
  TopTenChart chart;
  chart.kind = table.kind();
  int place = 0;
  for (const TopPlace& p : table.topTen()) {
    TopTenBar bar;
    bar.place = ++place;
    bar.bytes = p.bytes;
    bar.percent = percentOfTotal(p.bytes, table.total());
    for (std::string_view key : p.keys) {
      // With 7 keys on a place, 5 are named and moreNames becomes 2.
      if (bar.names.size() == kNamesPerPlace) {
        ++bar.moreNames;
        continue;
      }
      const TrafficRow* row = table.table().findRow(key);
      // A key without a row is still listed, just without a host name.
      bar.names.push_back({key, row ? table.entry(key, *row).name : std::nullopt});
    }
    chart.places.push_back(std::move(bar));
  }
  return chart;
}

DashboardFigures collectDashboardFigures(const RunFigures& run,
                                         const std::array<const TableFigures*, 4>& tables) {
  // The values follow the member order; the charts start empty and are filled by index, which
  // keeps the report's order.
  DashboardFigures f{run, serviceBreakdown(run), daySeries(run), {}};
  for (std::size_t i = 0; i < tables.size(); ++i) f.tables[i] = topTenChart(*tables[i]);
  return f;
}

}  // namespace loom
