/*
 * Does the day arithmetic behind a period and chooses which stored sums give its per-key bytes.
 * Ranges are inclusive day numbers, so neighbouring ranges meet at last + 1 and a range with first
 * after last yields no pieces or steps. rollupPieces cuts a range into years, months and days;
 * planKeys runs those pieces through PlanBuilder, which may swap a partial month for the month's
 * sum minus other days, and then weighs that plan against one starting from the whole year.
 * Nothing here reads the database: the caller supplies the stored days.
 */
#include "history_query/period.h"

#include <algorithm>

#include "history_query/iso_day.h"

namespace loom {

DayRange previousRange(const DayRange& range) {
  return {range.first - range.length(), range.first - 1};
}

DayRange billingCycle(int year, int month, int billingDay) {
  const auto start = [billingDay](int y, int m) {
    // The start is clamped to the month's length: billing day 31 gives 28 February in 2023.
    return dayNumber(y, m, std::min(billingDay, daysInMonth(y, m)));
  };
  return {start(year, month), month == 12 ? start(year + 1, 1) - 1 : start(year, month + 1) - 1};
}

DayRange billingCycleHolding(long day, int billingDay) {
  const CivilDay d = civilDayOf(day);
  const DayRange inMonth = billingCycle(d.year, d.month, billingDay);
  // A day before this month's start still belongs to the cycle begun a month earlier: with billing
  // day 10, 5 March falls in 10 February to 9 March.
  if (day >= inMonth.first) return inMonth;
  return d.month == 1 ? billingCycle(d.year - 1, 12, billingDay)
                      : billingCycle(d.year, d.month - 1, billingDay);
}

DayRange cycleBefore(const DayRange& cycle, int billingDay) {
  // The cycles follow each other without gap.
  return billingCycleHolding(cycle.first - 1, billingDay);
}

std::optional<std::string> periodRefusal(const DayRange& range) {
  return periodRefusal(range, previousRange(range));
}

// The length is tested first, then the two calendar ends. Testing previous.first also bounds the
// range's own start, as long as `previous` lies before the range.
std::optional<std::string> periodRefusal(const DayRange& range, const DayRange& previous) {
  const std::string period = "The period " + isoDay(range.first) + " to " + isoDay(range.last);
  if (range.length() > kLongestPeriodDays) {
    return period + " has " + std::to_string(range.length()) + " days; a period has at most " +
           std::to_string(kLongestPeriodDays) + " days (100 years).\n";
  }
  if (range.last > kLastCalendarDay) {
    return period + " ends after " + isoDay(kLastCalendarDay) + ", the calendar's last day.\n";
  }
  if (previous.first < kFirstCalendarDay) {
    return period + " has no period of its length before it: the calendar's first day is " +
           isoDay(kFirstCalendarDay) + ".\n";
  }
  return std::nullopt;
}

namespace {

long lastOfMonth(long day) {
  const CivilDay d = civilDayOf(day);
  return dayNumber(d.year, d.month, daysInMonth(d.year, d.month));
}

long lastOfYear(long day) { return dayNumber(civilDayOf(day).year, 12, 31); }

std::string unitText(Rollup rollup, long day) {
  switch (rollup) {
    case Rollup::Year: return isoYear(day);
    case Rollup::Month: return isoMonth(day);
    case Rollup::Day: break;
  }
  return isoDay(day);
}

}  // namespace

std::vector<RollupPiece> rollupPieces(const DayRange& range) {
  std::vector<RollupPiece> pieces;
  auto add = [&pieces](Rollup rollup, long first, long last) {
    // Extends the last piece when the new unit has the same rollup and follows it directly;
    // firstText stays that of the piece's first unit.
    if (!pieces.empty() && pieces.back().rollup == rollup && pieces.back().days.last + 1 == first) {
      pieces.back().days.last = last;
      pieces.back().lastText = unitText(rollup, last);
      return;
    }
    pieces.push_back({rollup, {first, last}, unitText(rollup, first), unitText(rollup, last)});
  };
  for (long day = range.first; day <= range.last;) {
    const CivilDay d = civilDayOf(day);
    // The year test must come before the month test, since 1 January passes both. 2023-11-15 to
    // 2025-02-10 gives five pieces: 15 to 30 November, December 2023, the year 2024, January 2025,
    // 1 to 10 February.
    if (d.day == 1 && d.month == 1 && lastOfYear(day) <= range.last) {
      add(Rollup::Year, day, lastOfYear(day));
      day = lastOfYear(day) + 1;
    } else if (d.day == 1 && lastOfMonth(day) <= range.last) {
      add(Rollup::Month, day, lastOfMonth(day));
      day = lastOfMonth(day) + 1;
    } else {
      add(Rollup::Day, day, day);
      ++day;
    }
  }
  return pieces;
}

std::vector<std::string> unitTexts(const RollupPiece& piece) {
  std::vector<std::string> texts;
  for (long day = piece.days.first; day <= piece.days.last;) {
    texts.push_back(unitText(piece.rollup, day));
    switch (piece.rollup) {
      case Rollup::Year: day = lastOfYear(day) + 1; break;
      case Rollup::Month: day = lastOfMonth(day) + 1; break;
      case Rollup::Day: ++day; break;
    }
  }
  return texts;
}

std::vector<DayRange> stepsOf(const DayRange& range, Step step) {
  std::vector<DayRange> steps;
  for (long day = range.first; day <= range.last;) {
    long end = day;
    switch (step) {
      case Step::Day: break;
      // With Monday as 0, a Wednesday (2) ends its week 4 days later, on Sunday.
      case Step::Week: end = day + (6 - weekdayOf(day)); break;
      case Step::Month: end = lastOfMonth(day); break;
    }
    end = std::min(end, range.last);
    steps.push_back({day, end});
    day = end + 1;
  }
  return steps;
}

}  // namespace loom

namespace loom {

namespace {

// Rows a unit is read for, roughly: a month holds a few times the keys of
// a day, a year a few times those of a month (most keys come back day
// after day). Only the choice between two exact plans rests on them.
constexpr double kDayCost = 1, kMonthCost = 4, kYearCost = 8;

// Collects the signed units of one candidate plan along with their estimated cost. It refers to
// `stored` without copying it, so the map must outlive the builder.
struct PlanBuilder {
  const StoredDays& stored;
  KeyPlan plan;
  double cost = 0;

  void unit(Rollup rollup, std::string text, double sign) {
    // A unit taken away costs as much as one added, since its rows are read all the same.
    cost += rollup == Rollup::Year ? kYearCost : rollup == Rollup::Month ? kMonthCost : kDayCost;
    plan.units.push_back({rollup, std::move(text), sign});
  }

  // The stored days of [first, last] and how many of them are keyless.
  std::vector<long> days(long first, long last, std::size_t& keyless) const {
    // An inverted span, such as the days before the 1st of a month, comes back empty.
    std::vector<long> out;
    keyless = 0;
    for (auto it = stored.lower_bound(first); it != stored.end() && it->first <= last; ++it) {
      out.push_back(it->first);
      if (it->second) ++keyless;
    }
    return out;
  }

  // The days [first, last] of one month, with `sign`: those days, or the
  // month's sum less its other stored days.
  void partOfMonth(long first, long last, double sign) {
    // `first` and `last` must lie in the same month, which range() ensures.
    const CivilDay d = civilDayOf(first);
    const long monthFirst = dayNumber(d.year, d.month, 1);
    const long monthLast = lastOfMonth(first);
    std::size_t keylessIn = 0, keylessBefore = 0, keylessAfter = 0;
    const std::vector<long> in = days(first, last, keylessIn);
    const std::vector<long> before = days(monthFirst, first - 1, keylessBefore);
    const std::vector<long> after = days(last + 1, monthLast, keylessAfter);
    const std::size_t keylessOut = keylessBefore + keylessAfter;
    // With all 30 days of a month stored, the 1st to the 25th costs 25 directly but 4 + 5 = 9
    // through the month; the 1st to the 10th costs 10 against 24 and stays with days. A tie also
    // stays with days.
    const double direct = kDayCost * static_cast<double>(in.size());
    const double throughMonth =
        kMonthCost + kDayCost * static_cast<double>(before.size() + after.size());
    // Through the month where that is exact and either needed (a day
    // inside is keyless) or cheaper.
    if (keylessOut == 0 && (keylessIn > 0 || throughMonth < direct)) {
      unit(Rollup::Month, isoMonth(first), sign);
      // The opposite sign cancels the outside days from the month's sum; when the month itself is
      // being taken away, they are added back.
      for (long day : before) unit(Rollup::Day, isoDay(day), -sign);
      for (long day : after) unit(Rollup::Day, isoDay(day), -sign);
      return;
    }
    for (long day : in) unit(Rollup::Day, isoDay(day), sign);
    plan.keylessDays += keylessIn;
  }

  // A range's pieces with `sign`, partial months through partOfMonth.
  void range(const DayRange& r, double sign) {
    for (const RollupPiece& piece : rollupPieces(r)) {
      if (piece.rollup != Rollup::Day) {
        for (const std::string& text : unitTexts(piece)) unit(piece.rollup, text, sign);
        continue;
      }
      // A piece of days can cross a month's end, as 20 January to 10 February does, so it is split
      // there before partOfMonth sees it.
      for (long day = piece.days.first; day <= piece.days.last;) {
        const long end = std::min(piece.days.last, lastOfMonth(day));
        partOfMonth(day, end, sign);
        day = end + 1;
      }
    }
  }
};

}  // namespace

KeyPlan planKeys(const DayRange& range, const StoredDays& stored) {
  PlanBuilder direct{stored, {}, 0};
  direct.range(range, 1);
  const CivilDay first = civilDayOf(range.first), last = civilDayOf(range.last);
  const long yearFirst = dayNumber(first.year, 1, 1), yearLast = lastOfYear(range.first);
  // The year less the rest of it: for a range inside one year that reaches
  // into at least two months (so that each month has one side outside).
  if (first.year != last.year || (first.month == last.month) ||
      (range.first == yearFirst && range.last == yearLast)) {
    return std::move(direct.plan);
  }
  PlanBuilder year{stored, {}, 0};
  // For January to November the direct plan costs 11 * 4 = 44, while the year minus December costs
  // 8 + 4 = 12.
  year.unit(Rollup::Year, isoYear(range.first), 1);
  if (range.first > yearFirst) year.range({yearFirst, range.first - 1}, -1);
  if (range.last < yearLast) year.range({range.last + 1, yearLast}, -1);
  // In this builder keylessDays counts days outside the range. Their bytes could not be taken out
  // of the year's sum, so a single one rules this plan out, and the count returned to the caller
  // refers only to days inside the range.
  const bool yearExact = year.plan.keylessDays == 0;
  if (yearExact && (direct.plan.keylessDays > 0 || year.cost < direct.cost)) {
    return std::move(year.plan);
  }
  return std::move(direct.plan);
}

}  // namespace loom
