#pragma once
// The figures of one router over one period, summed from the history
// database: the total, the traffic per step, per day and per hour, the
// services, and per table the top entries with their bytes in the period
// before. A plain record; the documents of loomtabulator-history read it.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "history_query/history_reader.h"
#include "history_query/period.h"

namespace loom {

// The tables of the database's `tbl` column, in the report's order.
inline constexpr std::size_t kHistoryTables = 4;

struct PeriodQuery {
  std::string router;
  DayRange range;
  Step step = Step::Day;
  std::size_t top = 10;
  // List every source address above this many bytes.
  std::optional<double> over;
  // Sum the address tables (0 and 1) by their networks of this prefix
  // length (8 to 32): see networkOf.
  std::optional<int> prefix;
  // The period before, when it is not the one of the same length right
  // before the range (a billing cycle's).
  std::optional<DayRange> previous = std::nullopt;
};

struct KeyTotal {
  std::string key;
  double bytes = 0;
  bool operator==(const KeyTotal&) const = default;
};

struct TopEntry {
  std::string key;
  double bytes = 0;
  double previousBytes = 0;  // in the period right before; 0 when none
  bool operator==(const TopEntry&) const = default;
};

struct StepBytes {
  DayRange days;
  double bytes = 0;
};

struct PeriodFigures {
  std::string router;
  DayRange range;
  DayRange previous;              // the query's, else the same length, right before
  double totalBytes = 0;          // of the stored days of the range
  std::size_t storedDays = 0;     // days of the range with a stored total
  // Stored days of the range whose per-key figures retention dropped and
  // that the tables could not count through their month's sums: the tables
  // leave these days out (the total, the days and the services have them).
  std::size_t keylessDays = 0;
  std::vector<StepBytes> steps;   // every step of the range, silent ones at 0
  std::vector<StepBytes> days;    // every day of the range, silent ones at 0
  std::array<double, 24> hours{};
  std::vector<KeyTotal> services;  // by bytes, the larger first; equal ones by key
  // Per table the top entries, by bytes, equal ones by key.
  std::array<std::vector<TopEntry>, kHistoryTables> tables;
  // With an --over limit: every source address above it, in the same order
  // (with a prefix, every source network).
  std::vector<KeyTotal> over;
  std::optional<int> prefix;  // the query's
};

// The network of `prefix` bits holding the address `key`, as
// "192.168.1.0/24"; a key that is no address written the usual way (four
// numbers 0 to 255 without leading zeros: a bounded long key, a damaged
// line's text) is kept as it is, an entry of its own.
std::string networkOf(std::string_view key, int prefix);

// The largest first, equal bytes in byte order of the key: the one order of
// every list of the period's figures.
bool busierFirst(const KeyTotal& a, const KeyTotal& b);

// Reads the period. The entries are summed from year_keys for the whole
// years of the range, month_keys for the whole months of the rest and
// day_keys for the remaining days; the previous period's bytes are read
// only for the top entries, by their full keys. With a prefix the address
// tables are summed by network over every key before their top is taken,
// and the period before is summed the same way for the top networks.
PeriodFigures queryPeriod(HistoryReader& reader, const PeriodQuery& query);

}  // namespace loom
