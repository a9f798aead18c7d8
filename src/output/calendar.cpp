/*
 * Converts date texts to day numbers and back, so that days can be ordered and counted as
 * integers. The readers check length and separators, then take the digits through digitsAt; full
 * dates must also pass existingDay before dayNumber does the arithmetic. The writers go the other
 * way through civilDayOf, which counts years from March as dayNumber does.
 */
#include "output/calendar.h"

#include <cstdio>

namespace loom {

bool digitsAt(std::string_view s, std::size_t at, std::size_t count, int& value) {
  // Testing `at` first keeps the subtraction from wrapping below zero.
  if (at > s.size() || count > s.size() - at) return false;
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    value = value * 10 + (s[i] - '0');
  }
  return true;
}

bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leapYear(y) ? 29 : kDays[m - 1];
}

long dayNumber(int y, int m, int d) {
  // January and February count as months 10 and 11 of the year before. For 1.1.1970, y becomes
  // 1969, era 4, yoe 369, doy 306 and doe 135080; 584388 + 135080 - 719468 gives 0.
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

namespace {

// The day number of a day that exists; nothing for 31.02 and the like.
std::optional<long> existingDay(int y, int m, int d) {
  // The month must be checked before daysInMonth, which indexes its table with it.
  if (m < 1 || m > 12 || d < 1 || d > daysInMonth(y, m)) return std::nullopt;
  return dayNumber(y, m, d);
}

}  // namespace

CivilDay civilDayOf(long number) {
  // The era arithmetic of the proleptic Gregorian calendar: 400 years are
  // 146097 days, and a year counted from March puts the leap day last.
  const long z = number + 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long doe = z - era * 146097;
  // Takes out the leap days passed so far, so that 365 divides evenly. On the last day of an era,
  // doe 146096, this is (146096 - 100 + 4 - 1) / 365 = 399; undivided leap days would give 400.
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  CivilDay d;
  d.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  d.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  d.year = static_cast<int>(yoe + era * 400 + (d.month <= 2 ? 1 : 0));
  return d;
}

std::string dayText(long number) {
  const CivilDay d = civilDayOf(number);
  char buf[40];  // room for any int, though days are two digits
  std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", d.day, d.month, d.year);
  return buf;
}

std::string isoDayText(long number) {
  const CivilDay d = civilDayOf(number);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
  return buf;
}

std::optional<long> calendarDay(std::string_view s) {
  int d, m, y;
  if (s.size() != 10 || s[2] != '.' || s[5] != '.') return std::nullopt;
  if (!digitsAt(s, 0, 2, d) || !digitsAt(s, 3, 2, m) || !digitsAt(s, 6, 4, y)) return std::nullopt;
  return existingDay(y, m, d);
}

std::optional<long> isoCalendarDay(std::string_view s) {
  int y, m, d;
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  if (!digitsAt(s, 0, 4, y) || !digitsAt(s, 5, 2, m) || !digitsAt(s, 8, 2, d)) return std::nullopt;
  return existingDay(y, m, d);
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
  // When just one text is a real date, that one comes first; "31.02.2024" therefore sorts among
  // the other texts.
  if (dayA.has_value() != dayB.has_value()) return dayA.has_value();
  if (dayA && *dayA != *dayB) return *dayA < *dayB;
  return a < b;
}

}  // namespace loom
