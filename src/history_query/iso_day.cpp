#include "history_query/iso_day.h"

#include <cstdio>

namespace loom {

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int monthLength(int year, int month) {
  static constexpr int kLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kLength[month - 1];
}

// The era arithmetic of the proleptic Gregorian calendar: 400 years are
// 146097 days, and a year counted from March puts the leap day last.
long dayNumberOf(const CivilDay& d) {
  const long y = d.year - (d.month <= 2 ? 1 : 0);
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  const long mp = (d.month + 9) % 12;
  const long doy = (153 * mp + 2) / 5 + d.day - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

CivilDay civilDayOf(long number) {
  const long z = number + 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long doe = z - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  CivilDay d;
  d.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  d.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  d.year = static_cast<int>(yoe + era * 400 + (d.month <= 2 ? 1 : 0));
  return d;
}

int weekdayOf(long number) {
  // 1970-01-01 was a Thursday.
  const long w = (number + 3) % 7;
  return static_cast<int>(w < 0 ? w + 7 : w);
}

namespace {

std::string formatted(long number, int parts) {
  const CivilDay d = civilDayOf(number);
  char buf[32];
  if (parts == 1) {
    std::snprintf(buf, sizeof buf, "%04d", d.year);
  } else if (parts == 2) {
    std::snprintf(buf, sizeof buf, "%04d-%02d", d.year, d.month);
  } else {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
  }
  return buf;
}

bool digitsAt(std::string_view s, std::size_t from, std::size_t count, int& value) {
  value = 0;
  for (std::size_t i = from; i < from + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    value = value * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

std::string isoDay(long number) { return formatted(number, 3); }
std::string isoMonth(long number) { return formatted(number, 2); }
std::string isoYear(long number) { return formatted(number, 1); }

std::optional<long> parseDay(std::string_view text) {
  if (text.size() != 10) return std::nullopt;
  CivilDay d;
  bool ok = false;
  if (text[4] == '-' && text[7] == '-') {
    ok = digitsAt(text, 0, 4, d.year) && digitsAt(text, 5, 2, d.month) &&
         digitsAt(text, 8, 2, d.day);
  } else if (text[2] == '.' && text[5] == '.') {
    ok = digitsAt(text, 0, 2, d.day) && digitsAt(text, 3, 2, d.month) &&
         digitsAt(text, 6, 4, d.year);
  }
  if (!ok || d.month < 1 || d.month > 12 || d.day < 1 || d.day > monthLength(d.year, d.month)) {
    return std::nullopt;
  }
  return dayNumberOf(d);
}

}  // namespace loom
