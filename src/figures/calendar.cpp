/*
 * Checks dates written DD.MM.YYYY and turns them into day numbers and back, with 01.01.1970 as day
 * 0. Both parsers check length, dots and digits before ranges, then use dayNumber; dayBefore
 * orders texts through calendarDay.
 */
#include "figures/calendar.h"

#include <cstdio>

namespace loom {

namespace {

// Reads without a bounds check, so callers test the length of s first.
bool digitsAt(std::string_view s, std::size_t at, std::size_t count, int& value) {
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    value = value * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leapYear(y) ? 29 : kDays[m - 1];
}

long dayNumber(int y, int m, int d) {
  // January and February count to the year before, which puts the leap day at the year's end.
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

std::string dayText(long number) {
  // The inverse of dayNumber.
  number += 719468;
  const long era = (number >= 0 ? number : number - 146096) / 146097;
  const long doe = number - era * 146097;
  // Leap days are taken out before dividing: the last day of an era, 146096, gives 145999 / 365 =
  // 399, where without the last term it would give 400.
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  const long d = doy - (153 * mp + 2) / 5 + 1;
  const long m = mp < 10 ? mp + 3 : mp - 9;
  const long y = yoe + era * 400 + (m <= 2);
  char buf[72];  // room for any long, though days are two digits
  std::snprintf(buf, sizeof buf, "%02ld.%02ld.%04ld", d, m, y);
  return buf;
}

std::optional<long> calendarDay(std::string_view s) {
  int d, m, y;
  if (s.size() != 10 || s[2] != '.' || s[5] != '.') return std::nullopt;
  if (!digitsAt(s, 0, 2, d) || !digitsAt(s, 3, 2, m) || !digitsAt(s, 6, 4, y)) return std::nullopt;
  // The month is tested first because daysInMonth uses it as an index.
  if (m < 1 || m > 12 || d < 1 || d > daysInMonth(y, m)) return std::nullopt;
  return dayNumber(y, m, d);
}

std::optional<DaySpan> calendarMonth(std::string_view s) {
  int m, y;
  if (s.size() != 7 || s[2] != '.') return std::nullopt;
  if (!digitsAt(s, 0, 2, m) || !digitsAt(s, 3, 4, y) || m < 1 || m > 12) return std::nullopt;
  return DaySpan{dayNumber(y, m, 1), dayNumber(y, m, daysInMonth(y, m))};
}

bool dayBefore(std::string_view a, std::string_view b) {
  const std::optional<long> dayA = calendarDay(a);
  const std::optional<long> dayB = calendarDay(b);
  // Valid dates sort before other texts, and two invalid texts compare as plain strings.
  if (dayA.has_value() != dayB.has_value()) return dayA.has_value();
  if (dayA && *dayA != *dayB) return *dayA < *dayB;
  return a < b;
}

}  // namespace loom
