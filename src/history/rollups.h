#pragma once
// Keeping month_keys and year_keys equal to the sums of their days while a
// run replaces days.
//
// A night's run adds one day to a month of tens of thousands of keys per
// day, so the rollups are brought along by the difference: a replaced
// day's old keys are taken off its month and year before its rows go, its
// new keys added once they are in. Bytes are whole numbers, which doubles
// add and take away exactly, so a key that a re-run no longer has ends at
// 0 and its rows go when no other day of the month (month of the year)
// still has it.
//
// That needs the replaced day's old keys. Retention may have dropped them
// already. A run that brings every such day of a month again (a month run
// over old rotated logs) has that month summed anew from day_keys, and its
// year from its months, which are never dropped. A run that brings some
// of a month's dropped days but not all cannot tell their old keys apart
// from the others' part of the month: their new keys are added and the old
// ones stay counted (summing the month anew would lose the other dropped
// days whole, which is worse).

#include <set>
#include <string>

#include "history/history_database.h"
#include "history/run_history.h"

namespace loom {

class Rollups {
 public:
  // Inside the run's transaction, before any of its days is written.
  Rollups(HistoryDatabase& db, const RunHistory& run);
  // Before the old rows of `day` are deleted.
  void beforeDay(const DayHistory& day);
  // After the new rows of `day` are in.
  void afterDay(const DayHistory& day);
  // After the last day: the months and years summed anew.
  void finish();

 private:
  bool summedAnew(const std::string& day) const {
    return anewMonths_.contains(day.substr(0, 7));
  }

  HistoryDatabase& db_;
  const std::string& router_;
  std::set<std::string> anewMonths_;
  HistoryStatement addToMonth_, addToYear_, noteOldKeys_, keepGoneKeys_, dropMonthZeros_,
      dropYearZeros_;
};

}  // namespace loom
