#pragma once
// The periods of a query: the day range itself, the one of the same length
// right before it, the pieces in which the database's rollups cover it, and
// the day, week or month steps of its traffic series.

#include <optional>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace loom {

// The days first..last, both included, as day numbers.
struct DayRange {
  long first = 0;
  long last = 0;

  long length() const { return last - first + 1; }
  bool contains(long day) const { return day >= first && day <= last; }
  bool operator==(const DayRange&) const = default;
};

// The range of the same number of days that ends the day before `range`.
DayRange previousRange(const DayRange& range);

// Billing cycles that start on day `billingDay` (1 to 31) of each month: a
// cycle runs to the day before the next month's cycle starts. A month
// shorter than `billingDay` starts its cycle on its last day, so with 31 the
// cycle of February starts on the 28th (29th) and the one of January runs
// to the day before.
// The cycle that starts in the month `month` (1 to 12) of `year`.
DayRange billingCycle(int year, int month, int billingDay);
// The cycle that holds `day`.
DayRange billingCycleHolding(long day, int billingDay);
// The cycle right before `cycle`: the period before a cycle's report.
DayRange cycleBefore(const DayRange& cycle, int billingDay);

// The days a day text can name: the years 0000 to 9999 of its four digits.
inline constexpr long kFirstCalendarDay = -719528;  // 0000-01-01
inline constexpr long kLastCalendarDay = 2932896;   // 9999-12-31
// The longest period: any 100 calendar years. A period's figures hold one
// entry per day, its documents one line or bar per day, and its entries are
// summed over every year, month or day piece of it; 0000-01-01 to
// 9999-12-31 would be 3.65 million of each.
inline constexpr long kLongestPeriodDays = 36525;

// Why `range` cannot be reported, nothing when it can: it is longer than
// kLongestPeriodDays, or the period before it would start before
// kFirstCalendarDay. Such a period is refused rather than cut to the stored
// days: a period is what the documents name, and it fixes the period before
// it and every step of its series, silent ones too.
std::optional<std::string> periodRefusal(const DayRange& range);
// The same for a period whose period before is `previous` (a cycle's).
std::optional<std::string> periodRefusal(const DayRange& range, const DayRange& previous);

// Which table of the database a piece is read from.
enum class Rollup { Day, Month, Year };

// Consecutive days, whole months or whole years of a range. `firstText` and
// `lastText` are the database's texts of the first and last unit: ISO days,
// YYYY-MM or YYYY.
struct RollupPiece {
  Rollup rollup = Rollup::Day;
  DayRange days;
  std::string firstText;
  std::string lastText;
  bool operator==(const RollupPiece&) const = default;
};

// The fewest rows to read: every calendar year that lies whole inside the
// range from year_keys, then every whole month of the rest from month_keys,
// the remaining days from day_keys. Neighbouring units of one rollup are one
// piece, so a range gives at most five pieces, in day order.
std::vector<RollupPiece> rollupPieces(const DayRange& range);

// Each unit of a piece on its own: the single years, months or days. For
// reading a few keys by their full primary key.
std::vector<std::string> unitTexts(const RollupPiece& piece);

// The stored days around a range, by day number: whether the day has bytes
// but lost its per-key rows to retention ("keyless"). A day not in the map
// is not stored (it has no rows anywhere).
using StoredDays = std::map<long, bool>;

// One unit of the rollups read with a sign: the entries of a range are the
// signed sum of its units' rows.
struct SignedUnit {
  Rollup rollup = Rollup::Day;
  std::string text;  // YYYY, YYYY-MM or YYYY-MM-DD
  double sign = 1;
  bool operator==(const SignedUnit&) const = default;
};

struct KeyPlan {
  std::vector<SignedUnit> units;
  // Keyless days of the range the plan cannot count (see planKeys).
  std::size_t keylessDays = 0;
};

// Which rows give the per-key bytes of `range`, exact wherever the stored
// rows allow it, and then as few as can be. Whole years and months of the
// range are read from their sums. A month only partly in the range is read
// as its days inside the range, or as the month's sum minus its stored days
// outside the range: the second wherever a day inside has no key rows
// (retention dropped them, the month's sum still has them) or where it
// reads fewer rows. A range inside one calendar year may instead be read
// as the year's sum minus the rest of the year, the same way, when that
// reads fewer rows (eleven months of a year cost about what the year
// costs). A keyless day that neither way can count (its month has keyless
// days inside and outside the range) is left out and counted in
// `keylessDays`. `stored` must cover every day of the years the range
// touches.
KeyPlan planKeys(const DayRange& range, const StoredDays& stored);

enum class Step { Day, Week, Month };

// The steps of the traffic series: each day, each ISO week (Monday to
// Sunday) or each calendar month that touches the range, cut to the range,
// so that the first step starts on the range's first day.
std::vector<DayRange> stepsOf(const DayRange& range, Step step);

}  // namespace loom
