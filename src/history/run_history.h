#pragma once
// What one run hands the history database: the run itself and, per day in
// which it matched records, that day's figures.

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace loom {

// A key text and its bytes.
using KeyBytes = std::pair<std::string, double>;

struct DayHistory {
  std::string day;  // ISO date, YYYY-MM-DD
  double bytes = 0;
  std::uint64_t records = 0;             // matched records of the day
  std::array<double, 24> hours{};        // bytes by the hour of the line's timestamp
  std::vector<KeyBytes> services;        // by service key, before MISC folding
  std::array<std::vector<KeyBytes>, 4> keys;  // per table kind: entry key -> bytes
};

struct RunHistory {
  std::string router;   // the BRICK_NAME pattern text, empty when unset
  std::string started;  // when the run started, ISO 8601 (or the date text)
  std::string today;    // the run's local date, ISO: the retention counts back from it
  std::vector<std::string> logs;  // the log file names as given
  std::string level;    // COMPACT, SHORT, LONG
  std::uint64_t analyzed = 0;
  std::uint64_t matched = 0;
  std::uint64_t dropped = 0;
  // Matched records whose date field is no calendar date: counted here,
  // stored in no day.
  std::uint64_t undated = 0;
  double undatedBytes = 0;
  std::vector<DayHistory> days;  // ascending by day, each day once
};

}  // namespace loom
