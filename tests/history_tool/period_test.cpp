// Calendar days and the periods of a query: the pieces in which the rollups
// cover a range (year, month and day edges, leap years), the previous
// period, and the day, week and month steps of the traffic series.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "history_query/iso_day.h"
#include "history_query/period.h"

namespace {

using loom::DayRange;
using loom::Rollup;

// A table date that does not parse fails the test by name but does not stop it: the value goes on
// as day 0, which is 1970-01-01. The other rows of the table are therefore still checked, and an
// empty optional is never dereferenced.
long day(const char* iso) {
  const auto d = loom::parseDay(iso);
  if (!d) ADD_FAILURE() << "no day: " << iso;
  return d.value_or(0);
}

// Both ends belong to the range, so a range of one day has the same date twice.
DayRange range(const char* first, const char* last) { return {day(first), day(last)}; }

// Turns the pieces into one line, such as "D 2023-12-15..2023-12-31 | Y 2024..2024". One string
// comparison then checks kind, bounds, order and number of pieces together, and a failure prints
// both lists in readable form. No pieces give an empty string.
std::string describe(const std::vector<loom::RollupPiece>& pieces) {
  std::string out;
  for (const auto& p : pieces) {
    if (!out.empty()) out += " | ";
    // Whatever is neither Year nor Month is shown as a day piece.
    out += p.rollup == Rollup::Year ? "Y " : p.rollup == Rollup::Month ? "M " : "D ";
    out += p.firstText + ".." + p.lastText;
  }
  return out;
}

TEST(IsoDay, ParsesBothFormsOfRealDaysOnly) {
  struct Case {
    const char* text;
    const char* iso;  // nullptr: no day
  };
  const Case cases[] = {
      {"2024-02-29", "2024-02-29"}, {"29.02.2024", "2024-02-29"}, {"2023-02-29", nullptr},
      {"29.02.1900", nullptr},      {"29.02.2000", "2000-02-29"}, {"31.04.2024", nullptr},
      {"2024-13-01", nullptr},      {"2024-00-10", nullptr},      {"2024-01-00", nullptr},
      {"2024-2-29", nullptr},       {"2024/02/01", nullptr},      {"", nullptr},
      {"01.01.1970", "1970-01-01"}, {"1969-12-31", "1969-12-31"}, {"2024-01-31x", nullptr},
  };
  for (const Case& c : cases) {
    const auto d = loom::parseDay(c.text);
    if (c.iso == nullptr) {
      EXPECT_FALSE(d) << c.text;
    } else {
      // Has to be an ASSERT: it leaves the test before the next line dereferences an optional that
      // holds no day.
      ASSERT_TRUE(d) << c.text;
      // The expected text is the ISO form for both kinds of input, so a dotted date also proves
      // that its day and month were not swapped.
      EXPECT_EQ(loom::isoDay(*d), c.iso) << c.text;
    }
  }
  // Day numbers count from 1970-01-01 as 0 and are negative before it. Since 0 is a real day,
  // whether a text was a day must be asked of the optional and not of its value.
  EXPECT_EQ(*loom::parseDay("1970-01-01"), 0);
  EXPECT_EQ(*loom::parseDay("1969-12-31"), -1);
}

TEST(IsoCalendarDay, TakesOnlyDaysThatExistInExactlyTheIsoDigits) {
  // The writer's and the reader's one rule for a stored day.
  struct Case {
    const char* text;
    const char* same;  // the DD.MM.YYYY text of the day; nullptr: no day
  };
  const Case cases[] = {
      {"2024-02-29", "29.02.2024"}, {"2024-02-31", nullptr},       {"2023-02-29", nullptr},
      {"1900-02-29", nullptr},      {"2000-02-29", "29.02.2000"}, {"2024-04-31", nullptr},
      {"2024-12-31", "31.12.2024"}, {"0000-01-01", "01.01.0000"}, {"9999-12-31", "31.12.9999"},
      {"2024-13-01", nullptr},      {"2024-00-10", nullptr},       {"2024-01-00", nullptr},
      {"2024-1-01", nullptr},       {"2024-01-1 ", nullptr},       {" 2024-01-01", nullptr},
      {"+024-01-01", nullptr},      {"2024/01/01", nullptr},       {"2024-01-01x", nullptr},
      {"01.01.2024", nullptr},      {"", nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<long> d = loom::isoCalendarDay(c.text);
    if (c.same == nullptr) {
      EXPECT_FALSE(d) << c.text;
    } else {
      // Two optionals are compared here, and two empty ones are equal. The check after this one is
      // needed so that a day which both functions refuse does not pass.
      EXPECT_EQ(d, loom::calendarDay(c.same)) << c.text;
      EXPECT_TRUE(d) << c.text;
    }
    // The reader takes a day in this form by the same rule.
    if (!loom::calendarDay(c.text)) {
      // The condition leaves out texts in the dotted form: parseDay takes "01.01.2024" while
      // isoCalendarDay refuses it. For the other rows both must agree, on the day as well as on
      // the refusal.
      EXPECT_EQ(loom::parseDay(c.text), d) << c.text;
    }
  }
  EXPECT_EQ(loom::isoCalendarDay("1970-01-01"), 0);
  // The first and last day of the calendar are themselves valid, so range checks against these two
  // constants have to include them.
  EXPECT_EQ(loom::isoCalendarDay("0000-01-01"), loom::kFirstCalendarDay);
  EXPECT_EQ(loom::isoCalendarDay("9999-12-31"), loom::kLastCalendarDay);
}

TEST(IsoDay, RoundTripsAndWeekdaysOverCenturies) {
  // Every day from 1899 to 2101 reads back as itself and follows the one
  // before by one weekday.
  const long first = day("1899-01-01"), last = day("2101-12-31");
  // The starting weekday comes from the function under test, so the loop proves only that weekdays
  // follow one another. A shift by the same amount for all days would pass it; the two fixed dates
  // after the loop rule that out.
  int weekday = loom::weekdayOf(first);
  for (long d = first; d <= last; ++d) {
    // ASSERT stops at the first wrong day. With EXPECT, one mistake in the conversion could print
    // a failure for each of some 74,000 days.
    ASSERT_EQ(loom::parseDay(loom::isoDay(d)), d) << loom::isoDay(d);
    ASSERT_EQ(loom::weekdayOf(d), weekday) << loom::isoDay(d);
    // Weekdays run from 0 for Monday to 6 for Sunday, and 6 is followed by 0.
    weekday = (weekday + 1) % 7;
  }
  EXPECT_EQ(loom::weekdayOf(day("2024-12-30")), 0);  // a Monday
  EXPECT_EQ(loom::weekdayOf(day("1970-01-01")), 3);  // a Thursday
}

TEST(RollupPieces, WholeYearsThenWholeMonthsThenDays) {
  struct Case {
    const char* first;
    const char* last;
    // Neighbouring units of one kind form a single piece, so two whole years read "Y 2022..2023".
    // A single missing day is enough to lose the larger unit: without 2024-12-31 the year becomes
    // eleven months and 30 days.
    const char* pieces;
  };
  const Case cases[] = {
      {"2024-01-01", "2024-12-31", "Y 2024..2024"},
      {"2022-01-01", "2023-12-31", "Y 2022..2023"},
      {"2024-01-01", "2024-12-30", "M 2024-01..2024-11 | D 2024-12-01..2024-12-30"},
      {"2024-01-02", "2024-12-31", "D 2024-01-02..2024-01-31 | M 2024-02..2024-12"},
      {"2023-12-15", "2025-01-10",
       "D 2023-12-15..2023-12-31 | Y 2024..2024 | D 2025-01-01..2025-01-10"},
      {"2023-03-15", "2025-05-20",
       "D 2023-03-15..2023-03-31 | M 2023-04..2023-12 | Y 2024..2024 | M 2025-01..2025-04 | "
       "D 2025-05-01..2025-05-20"},
      // Leap years: February is whole only with its 29th.
      {"2024-02-01", "2024-02-29", "M 2024-02..2024-02"},
      {"2024-02-01", "2024-02-28", "D 2024-02-01..2024-02-28"},
      {"2023-02-01", "2023-02-28", "M 2023-02..2023-02"},
      {"2000-02-01", "2000-02-29", "M 2000-02..2000-02"},
      // Months run on across the turn of a year that is not whole.
      {"2024-12-01", "2025-01-31", "M 2024-12..2025-01"},
      {"2024-12-31", "2025-01-01", "D 2024-12-31..2025-01-01"},
      {"2024-03-01", "2024-03-01", "D 2024-03-01..2024-03-01"},
      {"2024-03-31", "2024-05-01", "D 2024-03-31..2024-03-31 | M 2024-04..2024-04 | D 2024-05-01..2024-05-01"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(loom::rollupPieces(range(c.first, c.last))), c.pieces)
        << c.first << " to " << c.last;
  }
}

TEST(RollupPieces, CoverEveryRangeOnceAndUseNoDayOfAWholeMonth) {
  // Ranges from every day of a leap year and the years around it, of
  // lengths from a day to past two years.
  for (long first = day("2023-11-20"); first <= day("2025-02-10"); first += 3) {
    // The lengths lie on both sides of the edges that matter: 28 to 31 for one month, 59 and 60
    // for January with February in a common and a leap year, 365 and 366 for a year.
    for (long length : {1L, 2L, 27L, 28L, 29L, 30L, 31L, 59L, 60L, 200L, 365L, 366L, 800L}) {
      // The last day is part of the range, hence the 1 taken off: length 1 gives a range that ends
      // on its first day.
      const DayRange r{first, first + length - 1};
      const auto pieces = loom::rollupPieces(r);
      ASSERT_FALSE(pieces.empty());
      // Five is the longest form: days, months, years, months, days. A further piece would mean
      // that neighbours of one kind were not joined.
      ASSERT_LE(pieces.size(), 5u);
      // The first day not yet covered. Each piece must start exactly on it, which excludes gaps
      // and overlaps alike, and after the last piece it must be the day after the range.
      long next = r.first;
      for (const auto& p : pieces) {
        ASSERT_EQ(p.days.first, next) << describe(pieces);
        ASSERT_LE(p.days.first, p.days.last);
        next = p.days.last + 1;
        // Only day pieces are searched for a larger unit left unused. Twelve month pieces standing
        // for a whole year would pass here; the table of the test before this one covers that
        // case.
        if (p.rollup != Rollup::Day) continue;
        // No whole month of the range is left in a day piece.
        for (long d = p.days.first; d <= p.days.last; ++d) {
          const auto c = loom::civilDayOf(d);
          // A month is whole if its 1st lies in the piece and its last day is not after the end of
          // the range. For a range ending on 2024-02-28, February ends on the 29th, so its days
          // may stay day pieces.
          const long monthEnd = loom::dayNumber(c.year, c.month, loom::daysInMonth(c.year, c.month));
          ASSERT_FALSE(c.day == 1 && monthEnd <= r.last) << describe(pieces);
        }
      }
      ASSERT_EQ(next, r.last + 1) << describe(pieces);
    }
  }
}

TEST(RollupPieces, UnitTextsNameEachYearMonthOrDay) {
  const auto pieces = loom::rollupPieces(range("2023-11-30", "2025-03-01"));
  // The size is asserted first because the lines below index the pieces directly.
  ASSERT_EQ(pieces.size(), 5u);
  EXPECT_EQ(loom::unitTexts(pieces[0]), (std::vector<std::string>{"2023-11-30"}));
  EXPECT_EQ(loom::unitTexts(pieces[1]), (std::vector<std::string>{"2023-12"}));
  EXPECT_EQ(loom::unitTexts(pieces[2]), (std::vector<std::string>{"2024"}));
  // A piece of several units gives one text for each of them, in order, not the two ends of the
  // piece.
  EXPECT_EQ(loom::unitTexts(pieces[3]), (std::vector<std::string>{"2025-01", "2025-02"}));
  EXPECT_EQ(loom::unitTexts(pieces[4]), (std::vector<std::string>{"2025-03-01"}));
}

TEST(PreviousRange, SameLengthRightBefore) {
  struct Case {
    const char* first;
    const char* last;
    const char* previousFirst;
    const char* previousLast;
  };
  const Case cases[] = {
      {"2024-01-01", "2024-01-31", "2023-12-01", "2023-12-31"},
      {"2024-03-01", "2024-03-31", "2024-01-30", "2024-02-29"},  // 31 days, not February
      {"2025-01-01", "2025-12-31", "2024-01-02", "2024-12-31"},  // 365 days of a leap year
      {"2024-01-01", "2024-12-31", "2022-12-31", "2023-12-31"},
      {"2024-03-01", "2024-03-01", "2024-02-29", "2024-02-29"},
  };
  for (const Case& c : cases) {
    // The length is counted in days, not in calendar units. The 31 days of March 2024 reach back
    // from 2024-02-29 to 2024-01-30, and the 366 days of 2024 reach one day beyond 2023, to
    // 2022-12-31.
    EXPECT_EQ(loom::previousRange(range(c.first, c.last)), range(c.previousFirst, c.previousLast))
        << c.first;
  }
}

TEST(PeriodRefusal, AtMostAHundredYearsWithAPeriodBeforeThemInTheCalendar) {
  struct Case {
    const char* first;
    const char* last;
    // When both limits are broken, the length is the one reported: 0000-01-01 to 9999-12-31 also
    // has nothing before it. The other limit is exact to the day: 0000-01-16 to 0000-01-30 is 15
    // days with 15 days before it, while one day more is refused.
    const char* refusal;  // nullptr: a period
  };
  const Case cases[] = {
      {"0000-01-01", "9999-12-31",
       "The period 0000-01-01 to 9999-12-31 has 3652425 days; a period has at most 36525 days "
       "(100 years).\n"},
      {"2000-01-01", "2100-01-01",
       "The period 2000-01-01 to 2100-01-01 has 36526 days; a period has at most 36525 days "
       "(100 years).\n"},
      {"2000-01-01", "2099-12-31", nullptr},  // 36525 days, 25 of them leap days
      {"9900-01-01", "9999-12-31", nullptr},
      {"0000-01-01", "0000-01-01",
       "The period 0000-01-01 to 0000-01-01 has no period of its length before it: the "
       "calendar's first day is 0000-01-01.\n"},
      {"0000-01-16", "0000-01-31",
       "The period 0000-01-16 to 0000-01-31 has no period of its length before it: the "
       "calendar's first day is 0000-01-01.\n"},
      {"0000-01-02", "0000-01-02", nullptr},
      {"0000-01-16", "0000-01-30", nullptr},
      {"0100-01-01", "0199-12-31", nullptr},  // the period before starts on 0000-01-02
      {"0100-01-01", "0200-01-02",
       "The period 0100-01-01 to 0200-01-02 has 36526 days; a period has at most 36525 days "
       "(100 years).\n"},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> refusal = loom::periodRefusal(range(c.first, c.last));
    if (c.refusal == nullptr) {
      EXPECT_EQ(refusal, std::nullopt) << c.first << " " << c.last;
    } else {
      // The whole message is compared, with its closing newline, so a change of wording has to be
      // made here too.
      EXPECT_EQ(refusal, c.refusal) << c.first << " " << c.last;
    }
  }
  // A range past the calendar's last day, which no day text names.
  EXPECT_EQ(loom::periodRefusal({loom::kLastCalendarDay, loom::kLastCalendarDay + 1}),
            "The period 9999-12-31 to 10000-01-01 ends after 9999-12-31, the calendar's last "
            "day.\n");
}

TEST(Steps, DaysWeeksAndMonthsCutToTheRange) {
  struct Case {
    loom::Step step;
    const char* first;
    const char* last;
    // The expected steps in order, with both ends included. The first and last may be partial:
    // 2024-12-25 is a Wednesday, so its week keeps only the days to Sunday the 29th.
    std::vector<std::pair<const char*, const char*>> steps;
  };
  const Case cases[] = {
      // ISO weeks start on Monday; the one of 2024-12-30 is the first of 2025.
      {loom::Step::Week, "2024-12-25", "2025-01-08",
       {{"2024-12-25", "2024-12-29"}, {"2024-12-30", "2025-01-05"}, {"2025-01-06", "2025-01-08"}}},
      {loom::Step::Week, "2024-12-30", "2025-01-05", {{"2024-12-30", "2025-01-05"}}},
      {loom::Step::Week, "2025-01-05", "2025-01-06", {{"2025-01-05", "2025-01-05"}, {"2025-01-06", "2025-01-06"}}},
      {loom::Step::Month, "2024-01-15", "2024-03-10",
       {{"2024-01-15", "2024-01-31"}, {"2024-02-01", "2024-02-29"}, {"2024-03-01", "2024-03-10"}}},
      {loom::Step::Month, "2023-12-31", "2024-01-01", {{"2023-12-31", "2023-12-31"}, {"2024-01-01", "2024-01-01"}}},
      {loom::Step::Day, "2024-02-28", "2024-03-01",
       {{"2024-02-28", "2024-02-28"}, {"2024-02-29", "2024-02-29"}, {"2024-03-01", "2024-03-01"}}},
  };
  for (const Case& c : cases) {
    std::vector<DayRange> want;
    for (auto [f, l] : c.steps) want.push_back(range(f, l));
    EXPECT_EQ(loom::stepsOf(range(c.first, c.last), c.step), want) << c.first;
  }
}

}  // namespace

namespace {

TEST(BillingCycle, ShortMonthsLeapYearsAndTheYearsEnd) {
  struct Case {
    // The day of the month on which a cycle starts, or the month's last day if the month is
    // shorter. A cycle ends the day before the next start. With day 31, 2026-02-28 is itself a
    // start and its cycle runs to 2026-03-30, while 2026-02-27 still belongs to the cycle from
    // 2026-01-31.
    int billingDay;
    const char* today;
    const char* first;  // the cycle holding today
    const char* last;
    const char* beforeFirst;  // the cycle before it
    const char* beforeLast;
  };
  const std::vector<Case> cases = {
      // Day 1: the calendar months.
      {1, "2026-03-01", "2026-03-01", "2026-03-31", "2026-02-01", "2026-02-28"},
      {1, "2026-01-31", "2026-01-01", "2026-01-31", "2025-12-01", "2025-12-31"},
      {15, "2026-03-14", "2026-02-15", "2026-03-14", "2026-01-15", "2026-02-14"},
      {15, "2026-03-15", "2026-03-15", "2026-04-14", "2026-02-15", "2026-03-14"},
      // Across the year's end, both ways.
      {15, "2026-01-03", "2025-12-15", "2026-01-14", "2025-11-15", "2025-12-14"},
      {15, "2025-12-20", "2025-12-15", "2026-01-14", "2025-11-15", "2025-12-14"},
      // February falls back to its last day, 28 or 29.
      {31, "2026-02-27", "2026-01-31", "2026-02-27", "2025-12-31", "2026-01-30"},
      {31, "2026-02-28", "2026-02-28", "2026-03-30", "2026-01-31", "2026-02-27"},
      {31, "2024-02-28", "2024-01-31", "2024-02-28", "2023-12-31", "2024-01-30"},
      {31, "2024-02-29", "2024-02-29", "2024-03-30", "2024-01-31", "2024-02-28"},
      {30, "2024-03-01", "2024-02-29", "2024-03-29", "2024-01-30", "2024-02-28"},
      {29, "2023-03-01", "2023-02-28", "2023-03-28", "2023-01-29", "2023-02-27"},
      {29, "2024-02-29", "2024-02-29", "2024-03-28", "2024-01-29", "2024-02-28"},
      // A 100-year rule: 2100 has no 29 February, 2000 has one.
      {29, "2100-03-01", "2100-02-28", "2100-03-28", "2100-01-29", "2100-02-27"},
      {30, "2000-02-29", "2000-02-29", "2000-03-29", "2000-01-30", "2000-02-28"},
      // 30-day months under day 31.
      {31, "2026-04-30", "2026-04-30", "2026-05-30", "2026-03-31", "2026-04-29"},
      {31, "2026-12-31", "2026-12-31", "2027-01-30", "2026-11-30", "2026-12-30"},
      {31, "2027-01-30", "2026-12-31", "2027-01-30", "2026-11-30", "2026-12-30"},
  };
  for (const Case& c : cases) {
    const DayRange cycle = loom::billingCycleHolding(day(c.today), c.billingDay);
    EXPECT_EQ(cycle, range(c.first, c.last)) << c.billingDay << " " << c.today;
    // The billing day is passed along because the cycle alone does not tell it: one that starts on
    // 2026-02-28 fits any billing day from 28 to 31, and the cycle before it starts on a different
    // January day for each.
    EXPECT_EQ(loom::cycleBefore(cycle, c.billingDay), range(c.beforeFirst, c.beforeLast))
        << c.billingDay << " " << c.today;
    // The cycle that starts in the month of its first day is the same one.
    const loom::CivilDay start = loom::civilDayOf(cycle.first);
    // A cycle is named by the month it starts in, not by the month of today: for day 15 and
    // 2026-01-03 it is the one of December 2025.
    EXPECT_EQ(loom::billingCycle(start.year, start.month, c.billingDay), cycle)
        << c.billingDay << " " << c.today;
  }
}

TEST(BillingCycle, EveryDayInExactlyOneCycleOverYears) {
  for (int billingDay = 1; billingDay <= 31; ++billingDay) {
    DayRange cycle = loom::billingCycle(2023, 1, billingDay);
    // 36 cycles from January 2023 pass through three Februaries, of which the one in 2024 has 29
    // days.
    for (int n = 0; n < 36; ++n) {
      const DayRange next = loom::billingCycleHolding(cycle.last + 1, billingDay);
      ASSERT_EQ(next.first, cycle.last + 1) << billingDay;
      // Stepping forward and then back must return the same cycle, also where a short month moved
      // the start: for day 31, from 2023-02-28 back to 2023-01-31.
      ASSERT_EQ(loom::cycleBefore(next, billingDay), cycle) << billingDay;
      for (long d = cycle.first; d <= cycle.last; ++d) {
        // Asks for each day of the cycle, so the first and last day are tested as well as those
        // between.
        ASSERT_EQ(loom::billingCycleHolding(d, billingDay), cycle) << billingDay << " " << d;
      }
      // The shortest case is 28 days, for example 2023-01-31 to 2023-02-27 under day 31.
      ASSERT_GE(cycle.length(), 28) << billingDay;
      ASSERT_LE(cycle.length(), 31) << billingDay;
      cycle = next;
    }
  }
}

TEST(BillingCycle, PeriodRefusalUsesTheCycleBefore) {
  // The first cycle of the calendar has no cycle before it.
  const DayRange first = loom::billingCycle(0, 1, 15);
  // The period before is handed in here, since cycles differ in length and counting back the same
  // number of days would miss it: the 31 days before March 2026 start on 2026-01-29, the cycle
  // before on 2026-02-01. This first cycle starts on 0000-01-15, and a month earlier lies outside
  // the calendar.
  EXPECT_TRUE(loom::periodRefusal(first, loom::cycleBefore(first, 15)).has_value());
  const DayRange later = loom::billingCycle(2026, 1, 15);
  EXPECT_FALSE(loom::periodRefusal(later, loom::cycleBefore(later, 15)).has_value());
}

}  // namespace
