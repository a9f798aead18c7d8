#pragma once
// Keeping month_keys and year_keys equal to the sums of their days while a
// run replaces days.
//
// A night's run adds one day to a month of tens of thousands of keys per
// day, so the rollups are brought along by the difference: a replaced
// day's old keys are taken off its month and year, its new keys added.
// The differences of the whole run are gathered first, per month (and
// year), table kind and key, so that each key of a month and of a year is
// written once however many of its days the run brings; a key whose old
// and new bytes cancel out is not written at all. Bytes are whole numbers,
// which doubles add and take away exactly in any order, so a key that a
// re-run no longer has ends at 0 and its rows go when no other day of the
// month (month of the year) still has it.
//
// That needs the replaced day's old keys, which a thinned day no longer
// has: the months whose thinned days the run brings are summed anew from
// their days instead (planRun decides which; sumMonthsAnew does it).

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "history/sqlite/sqlite_database.h"
#include "history/rollup_change.h"
#include "history/run_history.h"

namespace loom {

class Rollups {
 public:
  // Inside the run's transaction, before any of its days is written;
  // `anewMonths` are left to sumMonthsAnew.
  Rollups(SqliteDatabase& db, const std::string& router, const std::set<std::string>& anewMonths);
  // Before the old rows of `day` are deleted: takes note of its old keys
  // and its new ones. Days come in the run's order, each once.
  void beforeDay(const DayHistory& day);
  // After the last day is written: the differences applied and the keys no
  // day has any more dropped.
  void finish();

 private:
  // What a month or year of the run does to one key, and the last day
  // (in the run's order) that brings it.
  struct Change : RollupChange {
    std::uint32_t newIn = ~std::uint32_t{0};
  };
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using Changes = std::unordered_map<std::string, Change, TextHash, std::equal_to<>>;
  // Per table kind.
  using PeriodChanges = std::map<std::int64_t, Changes>;

  bool summedAnew(const std::string& day) const {
    return anewMonths_.contains(day.substr(0, 7));
  }
  void apply(SqliteStatement& add, SqliteStatement& dropZero, const std::string& period,
             const std::string& first, const std::string& last, const PeriodChanges& changes);

  SqliteDatabase& db_;
  const std::string& router_;
  const std::set<std::string>& anewMonths_;
  std::map<std::string, PeriodChanges> months_;
  std::uint32_t days_ = 0;
  SqliteStatement oldKeys_;
};

// The month sums of `months` made anew from day_keys, then the year sums
// of `years` from month_keys.
void sumMonthsAnew(SqliteDatabase& db, const std::string& router,
                   const std::set<std::string>& months, const std::set<std::string>& years);

}  // namespace loom
