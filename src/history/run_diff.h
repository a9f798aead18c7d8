#pragma once
// What a run changes in the history, worked out once for both stores: the
// run's rows of day_keys and day_services against the stored rows of the
// days it replaces (each new, changed or the same; the stored rows it no
// longer brings gone), and what that does to the month and year sums. A
// store reads the stored rows for it and applies it in its own dialect;
// neither decides anything of it again.
//
// The month and year sums are brought along by the difference: a key's
// new minus old bytes, per day in the run's order, folded per month and
// then per year (rollup_change.h), so each key of a period is written once
// however many of its days the run brings. Bytes are whole numbers, which
// doubles add and take away exactly in any order, so a key a re-run no
// longer has ends at 0 and its row goes when no day (month) of its period
// still has it. Months summed anew from their days (planRun) get no
// changes, and neither do their years' from them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "history/rollup_change.h"
#include "history/run_history.h"

namespace loom {

inline constexpr std::size_t kKeyTables = std::tuple_size_v<decltype(DayHistory::keys)>;

// The stored rows of one day the run replaces: its services and, per table
// kind, its keys (none for a thinned day).
struct StoredDay {
  std::string day;
  std::vector<KeyBytes> services;
  std::array<std::vector<KeyBytes>, kKeyTables> keys;
};

enum class RowChange : std::uint8_t { Same, New, Changed };

// One day's rows of one table (a table kind of day_keys, or day_services)
// against the stored ones.
struct RowsDiff {
  std::vector<RowChange> rows;  // by the run's rows, in their order
  std::vector<std::string> gone;  // stored keys the run does not bring, ascending
  bool changes() const;
};

struct DayDiff {
  bool stored = false;  // the store has the day (else every row is new)
  RowsDiff services;
  std::array<RowsDiff, kKeyTables> keys;
};

// What the run does to one key of a month's (year's) sums.
struct PeriodChange {
  std::string period;  // YYYY-MM or YYYY
  std::size_t tbl = 0;
  std::string key;
  RollupChange change;
  bool operator==(const PeriodChange&) const = default;
};

struct RunDiff {
  std::vector<DayDiff> days;  // by the run's days
  // Ascending by period, table kind and key, the order of the sums'
  // primary key. Only keys whose row is written (change.writes()) or goes
  // (change.gone).
  std::vector<PeriodChange> months;
  std::vector<PeriodChange> years;
};

// The stored rows of a day, nothing when the store does not have it. Asked
// for each of the run's days once, in their order: only one day's rows are
// held at a time.
using StoredRows = std::function<std::optional<StoredDay>(const std::string& day)>;

// `run`'s days (ascending, each once) against their stored rows.
// `monthsAnew` (YYYY-MM) get no month or year changes.
RunDiff diffRun(const RunHistory& run, const StoredRows& stored,
                const std::set<std::string>& monthsAnew);

}  // namespace loom
