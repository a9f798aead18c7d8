/*
 * Turns the figures of a run and its four traffic tables into plain data ready for drawing:
 * service bars, a series of days without gaps, and ranked places with names.
 * collectDashboardFigures calls the three builders, which only read their input and share no
 * state. The days are worked out as day numbers, so that silent days can be found by counting, and
 * are turned back into DD.MM.YYYY texts at the end.
 */
#include "report/dashboard_figures.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "report/format.h"

namespace loom {

namespace {

// The longest run of silent days filled in: a leap year.
constexpr long kMaxFilledSpan = 366;

// Does no bounds check: the caller must know that s reaches to at + count. On failure value holds
// the digits read so far.
bool digitsAt(std::string_view s, std::size_t at, std::size_t count, int& value) {
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    value = value * 10 + (s[i] - '0');
  }
  return true;
}

bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1 to 12, since it indexes the array; callers test the month first.
int daysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leapYear(y) ? 29 : kDays[m - 1];
}

// Days since 1.1.1970 of a day of the proleptic Gregorian calendar.
long dayNumber(int y, int m, int d) {
  // The year is counted from March, so January and February belong to the year before and a leap
  // day comes last. 1.1.1970 becomes year 1969 with doy 306, and the result is 0.
  y -= m <= 2;
  // Rounds down for negative years as well: January of year 0 is year -1 here, which gives era -1
  // and yoe 399.
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// A DD.MM.YYYY text of a day that exists, as its day number.
std::optional<long> dayOf(std::string_view s) {
  int d, m, y;
  if (s.size() != 10 || s[2] != '.' || s[5] != '.') return std::nullopt;
  if (!digitsAt(s, 0, 2, d) || !digitsAt(s, 3, 2, m) || !digitsAt(s, 6, 4, y)) return std::nullopt;
  // The month is tested before daysInMonth uses it. 30.02.2024 fails here, 29.02.2024 passes.
  if (m < 1 || m > 12 || d < 1 || d > daysInMonth(y, m)) return std::nullopt;
  return dayNumber(y, m, d);
}

std::string dayText(long number) {
  // The inverse of dayNumber.
  number += 719468;
  const long era = (number >= 0 ? number : number - 146096) / 146097;
  const long doe = number - era * 146097;
  // Takes the leap days out of the day count before dividing, so that the last day of a leap year
  // does not spill into the next one.
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  const long d = doy - (153 * mp + 2) / 5 + 1;
  // mp counts from March as 0: 9 is December, 10 is January, and January and February get their
  // calendar year back below.
  const long m = mp < 10 ? mp + 3 : mp - 9;
  const long y = yoe + era * 400 + (m <= 2);
  char buf[72];  // room for any long, though days are two digits
  std::snprintf(buf, sizeof buf, "%02ld.%02ld.%04ld", d, m, y);
  return buf;
}

struct Span {
  long first;
  long last;
};

// The days a run's date names: MM.YYYY is the whole month.
std::optional<Span> monthOfRun(const std::optional<std::string>& date) {
  if (!date || date->size() != 7 || (*date)[2] != '.') return std::nullopt;
  int m, y;
  if (!digitsAt(*date, 0, 2, m) || !digitsAt(*date, 3, 4, y) || m < 1 || m > 12) {
    return std::nullopt;
  }
  return Span{dayNumber(y, m, 1), dayNumber(y, m, daysInMonth(y, m))};
}

}  // namespace

std::vector<ServiceBar> serviceBreakdown(const RunFigures& run) {
  std::vector<ServiceBar> bars;
  double sonstiges = 0;
  for (const ServiceFigure& s : run.services) {
    const double percent = percentOfTotal(s.bytes, run.totalBytes);
    // A service exactly at the watermark keeps its own bar. Those below it are added up in one
    // bar, which comes last and is left out when its sum is 0.
    if (percent >= run.servicesWatermark) {
      bars.push_back({s.name ? *s.name : std::string(s.key), s.bytes, percent, false});
    } else {
      sonstiges += s.bytes;
    }
  }
  if (sonstiges > 0) {
    bars.push_back({"MISC", sonstiges, percentOfTotal(sonstiges, run.totalBytes), true});
  }
  return bars;
}

std::vector<DayBar> daySeries(const RunFigures& run) {
  std::vector<DayBar> days;
  days.reserve(run.days.size());
  std::unordered_set<long> present;
  std::optional<Span> logged;
  for (const DayFigure& d : run.days) {
    days.push_back({std::string(d.date), d.bytes});
    // A date that can't be read keeps its bar but has no part in finding the gaps.
    if (std::optional<long> n = dayOf(d.date)) {
      present.insert(*n);
      if (!logged) logged = Span{*n, *n};
      logged->first = std::min(logged->first, *n);
      logged->last = std::max(logged->last, *n);
    }
  }
  std::optional<Span> fill = monthOfRun(run.date);
  // The month of the run goes first; the logged span is used only without one. The difference is
  // one less than the number of days, so 365 still passes and fills at most 366 days.
  if (!fill && logged && logged->last - logged->first < kMaxFilledSpan) fill = logged;
  if (fill) {
    for (long n = fill->first; n <= fill->last; ++n) {
      if (!present.contains(n)) days.push_back({dayText(n), 0.0});
    }
  }
  // The filled days were appended at the end and only get their place here. Entries that compare
  // equal keep their order.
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
      // Further names are only counted, which also spares their lookup.
      if (bar.names.size() == kNamesPerPlace) {
        ++bar.moreNames;
        continue;
      }
      const TrafficRow* row = table.table().findRow(key);
      bar.names.push_back({key, row ? table.entry(key, *row).name : std::nullopt});
    }
    chart.places.push_back(std::move(bar));
  }
  return chart;
}

DashboardFigures collectDashboardFigures(const RunFigures& run,
                                         const std::array<const TableFigures*, 4>& tables) {
  DashboardFigures f{run, serviceBreakdown(run), daySeries(run), {}};
  // The charts keep the order of the tables. No pointer may be null.
  for (std::size_t i = 0; i < tables.size(); ++i) f.tables[i] = topTenChart(*tables[i]);
  return f;
}

}  // namespace loom
