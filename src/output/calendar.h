#pragma once
// What a calendar date is, for every document that orders or fills in
// days: a DD.MM.YYYY text of a day that exists (31.02 is none), counted
// in days since 1.1.1970 of the proleptic Gregorian calendar.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace loom {

// The `count` decimal digits of `s` from `at` as a number, as the fixed
// places of a date or time text are read; false when one is no digit or
// they run past the text.
bool digitsAt(std::string_view s, std::size_t at, std::size_t count, int& value);

bool leapYear(int year);
int daysInMonth(int year, int month);

// Days since 1.1.1970 of a day; no check that it exists.
long dayNumber(int year, int month, int day);

struct CivilDay {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
};
// The day of a day number: the inverse of dayNumber.
CivilDay civilDayOf(long number);
// The DD.MM.YYYY text of a day number.
std::string dayText(long number);
// The YYYY-MM-DD text of a day number: the inverse of isoCalendarDay.
std::string isoDayText(long number);

// The day number of a DD.MM.YYYY text, nothing when it names no day.
std::optional<long> calendarDay(std::string_view text);
// The day number of a YYYY-MM-DD text (exactly these digits), nothing when
// it names no day: the form the history database stores, by the same rule.
std::optional<long> isoCalendarDay(std::string_view text);

struct DaySpan {
  long first;
  long last;
};
// The days of a MM.YYYY text, nothing when it names no month.
std::optional<DaySpan> calendarMonth(std::string_view text);

// Days in calendar order: calendar dates first, by day, then every other
// text in byte-wise order.
bool dayBefore(std::string_view a, std::string_view b);

}  // namespace loom
