#pragma once
// Calendar days of the history: ISO date texts (YYYY-MM-DD) as the database
// stores them, counted in days since 1970-01-01 of the proleptic Gregorian
// calendar, so that periods are plain integer ranges.

#include <optional>
#include <string>
#include <string_view>

#include "output/calendar.h"

namespace loom {

// 0 = Monday .. 6 = Sunday.
int weekdayOf(long number);

// "YYYY-MM-DD", "YYYY-MM", "YYYY" of a day number.
std::string isoDay(long number);
std::string isoMonth(long number);
std::string isoYear(long number);

// The day number of "YYYY-MM-DD" or "DD.MM.YYYY" (exactly these digits) of
// a day that exists; nothing otherwise.
std::optional<long> parseDay(std::string_view text);

}  // namespace loom
