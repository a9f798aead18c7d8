#include "history_query/period.h"

#include <algorithm>

#include "history_query/iso_day.h"

namespace loom {

DayRange previousRange(const DayRange& range) {
  return {range.first - range.length(), range.first - 1};
}

std::optional<std::string> periodRefusal(const DayRange& range) {
  const std::string period = "The period " + isoDay(range.first) + " to " + isoDay(range.last);
  if (range.length() > kLongestPeriodDays) {
    return period + " has " + std::to_string(range.length()) + " days; a period has at most " +
           std::to_string(kLongestPeriodDays) + " days (100 years).\n";
  }
  if (range.last > kLastCalendarDay) {
    return period + " ends after " + isoDay(kLastCalendarDay) + ", the calendar's last day.\n";
  }
  if (previousRange(range).first < kFirstCalendarDay) {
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
    if (!pieces.empty() && pieces.back().rollup == rollup && pieces.back().days.last + 1 == first) {
      pieces.back().days.last = last;
      pieces.back().lastText = unitText(rollup, last);
      return;
    }
    pieces.push_back({rollup, {first, last}, unitText(rollup, first), unitText(rollup, last)});
  };
  for (long day = range.first; day <= range.last;) {
    const CivilDay d = civilDayOf(day);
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
