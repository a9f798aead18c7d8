#include "history_query/iso_day.h"

#include <cstdio>

namespace loom {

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
  // The program's own form is the log's: one rule for both.
  if (text[2] == '.' && text[5] == '.') return calendarDay(text);
  CivilDay d;
  if (text[4] != '-' || text[7] != '-' || !digitsAt(text, 0, 4, d.year) ||
      !digitsAt(text, 5, 2, d.month) || !digitsAt(text, 8, 2, d.day)) {
    return std::nullopt;
  }
  if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > daysInMonth(d.year, d.month)) {
    return std::nullopt;
  }
  return dayNumber(d.year, d.month, d.day);
}

}  // namespace loom
