#pragma once
// The figures of the dashboard page, taken from the run's figures: the
// service breakdown (MISC included), the bytes
// per day with the silent days of the analysed period at zero, and the top
// ten of each table with the names the report shows. Only totals, top tens
// and days are read: no pair cell of the tables.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "figures/figures.h"

namespace loom {

struct DayBar {
  std::string date;  // the records' date text, or a silent day's DD.MM.YYYY
  double bytes = 0;
};

// The days in calendar order, other texts after them. The silent days are
// added at zero: for a month's run every day of that month, otherwise the
// days between the first and the last date of the log (when they span no
// more than a leap year; a longer log shows only the days it has).
std::vector<DayBar> daySeries(const RunFigures& run);

// An entry key with the host name shown for it, when there is one.
struct ShownName {
  std::string_view key;
  std::optional<std::string> name;
};

// One place of a top ten: its first names (in key order) and how many
// further entries share it.
struct TopTenBar {
  int place = 0;
  std::vector<ShownName> names;
  std::size_t moreNames = 0;
  double bytes = 0;
  double percent = 0;
};

struct TopTenChart {
  TableKind kind = TableKind::SourceAddress;
  std::vector<TopTenBar> places;
};

// A place shows at most this many names; the page says how many more.
inline constexpr std::size_t kNamesPerPlace = 5;

TopTenChart topTenChart(const TableFigures& table);

struct DashboardFigures {
  const RunFigures& run;
  std::vector<ServiceLine> services;
  std::vector<DayBar> days;
  std::array<TopTenChart, 4> tables;  // in the report's order
};

// `tables` are the four tables in the report's order.
DashboardFigures collectDashboardFigures(const RunFigures& run,
                                         const std::array<const TableFigures*, 4>& tables);

}  // namespace loom
