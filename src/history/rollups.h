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
// That needs the replaced day's old keys. Retention may have dropped them
// already. A run that brings every such day of a month again (a month run
// over old rotated logs) has that month summed anew from day_keys, and its
// year from its months, which are never dropped. A run that brings some
// of a month's dropped days but not all cannot tell their old keys apart
// from the others' part of the month: their new keys are added and the old
// ones stay counted (summing the month anew would lose the other dropped
// days whole, which is worse).

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "history/history_database.h"
#include "history/run_history.h"

namespace loom {

class Rollups {
 public:
  // Inside the run's transaction, before any of its days is written.
  Rollups(HistoryDatabase& db, const RunHistory& run);
  // Before the old rows of `day` are deleted: takes note of its old keys
  // and its new ones. Days come in the run's order, each once.
  void beforeDay(const DayHistory& day);
  // After the last day is written: the differences applied, the keys no
  // day has any more dropped, and the months summed anew.
  void finish();

 private:
  // What a month or year of the run does to one key.
  struct Change {
    double bytes = 0;        // new minus old
    bool old = false;        // some replaced day had it: its rollup row exists
    bool gone = false;       // some replaced day had it and has it no more
    std::uint32_t newIn = ~std::uint32_t{0};  // the last day (run order) that brings it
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
  void apply(HistoryStatement& add, HistoryStatement& dropZero, const std::string& period,
             const std::string& first, const std::string& last, const PeriodChanges& changes);

  HistoryDatabase& db_;
  const std::string& router_;
  std::set<std::string> anewMonths_;
  std::map<std::string, PeriodChanges> months_;
  std::uint32_t days_ = 0;
  HistoryStatement oldKeys_;
};

}  // namespace loom
