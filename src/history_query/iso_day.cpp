#include "history_query/iso_day.h"

#include <cstdio>

namespace loom {

int weekdayOf(long number) {
  // 1970-01-01 was a Thursday.
  const long w = (number + 3) % 7;
  return static_cast<int>(w < 0 ? w + 7 : w);
}

namespace {

// "YYYY-MM" (parts 2) or "YYYY" (parts 1).
std::string formatted(long number, int parts) {
  const CivilDay d = civilDayOf(number);
  char buf[32];
  if (parts == 1) {
    std::snprintf(buf, sizeof buf, "%04d", d.year);
  } else {
    std::snprintf(buf, sizeof buf, "%04d-%02d", d.year, d.month);
  }
  return buf;
}

}  // namespace

std::string isoDay(long number) { return isoDayText(number); }
std::string isoMonth(long number) { return formatted(number, 2); }
std::string isoYear(long number) { return formatted(number, 1); }

std::optional<long> parseDay(std::string_view text) {
  // The program's own form is the log's, the other one the form the runs
  // store: one calendar rule for both.
  if (const std::optional<long> day = calendarDay(text)) return day;
  return isoCalendarDay(text);
}

}  // namespace loom
