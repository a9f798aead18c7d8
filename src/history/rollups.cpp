/*
 * Moves the month and year sums along with the days a run replaces, by SQL on the one connection.
 * For each day the caller runs beforeDay(), replaces the day's rows in day_keys, then runs
 * afterDay(): the first takes the stored rows off both sums, the second adds the new ones. The
 * scratch table `gone` carries the old keys from one call to the other. The constructor picks the
 * months that are summed anew instead; both calls skip their days, and finish() fills those months
 * and their years after the last day.
 */
#include "history/rollups.h"

namespace loom {

namespace {

// The scratch tables of one run, on this connection only.
HistoryDatabase& withScratchTables(HistoryDatabase& db) {
  // The table lives as long as the connection, so an earlier Rollups may have left it behind:
  // created only if absent, and emptied.
  db.exec(
      "CREATE TEMP TABLE IF NOT EXISTS gone (tbl INTEGER, key TEXT);"
      "DELETE FROM gone;");
  // Handed back so that the initializer of db_ can run this first: SQLite looks up table names
  // when a statement is prepared, and some of those below name `gone`.
  return db;
}

std::string monthOf(const std::string& day) { return day.substr(0, 7); }
std::string yearOf(const std::string& day) { return day.substr(0, 4); }

}  // namespace

Rollups::Rollups(HistoryDatabase& db, const RunHistory& run)
    : db_(withScratchTables(db)),
      router_(run.router),
      // `sign` -1 takes the day off, +1 adds it.
      addToMonth_(db.prepare(
          "INSERT INTO month_keys (router, month, tbl, key, bytes) "
          "SELECT router, ?3, tbl, key, ?4 * bytes FROM day_keys WHERE router = ?1 AND day = ?2 "
          "ON CONFLICT DO UPDATE SET bytes = bytes + excluded.bytes")),
      addToYear_(db.prepare(
          "INSERT INTO year_keys (router, year, tbl, key, bytes) "
          "SELECT router, ?3, tbl, key, ?4 * bytes FROM day_keys WHERE router = ?1 AND day = ?2 "
          "ON CONFLICT DO UPDATE SET bytes = bytes + excluded.bytes")),
      noteOldKeys_(db.prepare(
          "INSERT INTO gone (tbl, key) SELECT tbl, key FROM day_keys "
          "WHERE router = ?1 AND day = ?2")),
      keepGoneKeys_(db.prepare(
          "DELETE FROM gone WHERE EXISTS (SELECT 1 FROM day_keys k WHERE k.router = ?1 "
          "AND k.day = ?2 AND k.tbl = gone.tbl AND k.key = gone.key)")),
      // CROSS JOIN keeps the few gone keys the outer loop (SQLite would
      // walk the whole month otherwise), and the day list makes the look-up
      // a few seeks of the primary key rather than a walk over the month.
      dropMonthZeros_(db.prepare(
          "DELETE FROM month_keys WHERE rowid IN (SELECT m.rowid FROM gone g "
          "CROSS JOIN month_keys m ON m.router = ?1 AND m.month = ?2 AND m.tbl = g.tbl AND m.key = g.key "
          "WHERE m.bytes = 0 AND NOT EXISTS (SELECT 1 FROM day_keys k WHERE k.router = ?1 "
          "AND k.day IN (SELECT day FROM days WHERE router = ?1 AND day BETWEEN ?3 AND ?4) "
          "AND k.tbl = g.tbl AND k.key = g.key))")),
      dropYearZeros_(db.prepare(
          "DELETE FROM year_keys WHERE rowid IN (SELECT y.rowid FROM gone g "
          "CROSS JOIN year_keys y ON y.router = ?1 AND y.year = ?2 AND y.tbl = g.tbl AND y.key = g.key "
          "WHERE y.bytes = 0 AND NOT EXISTS (SELECT 1 FROM month_keys m WHERE m.router = ?1 "
          "AND m.month IN (SELECT DISTINCT substr(day, 1, 7) FROM days WHERE router = ?1 "
          "AND day BETWEEN ?3 AND ?4) AND m.tbl = g.tbl AND m.key = g.key))")) {
  std::set<std::string> replaced;
  for (const DayHistory& day : run.days) replaced.insert(day.day);

  // A day on record without key rows is one that retention thinned.
  HistoryStatement thinned = db.prepare(
      "SELECT d.day FROM days d WHERE d.router = ?1 AND d.day BETWEEN ?2 AND ?3 "
      "AND NOT EXISTS (SELECT 1 FROM day_keys k WHERE k.router = d.router AND k.day = d.day)");
  std::set<std::string> months;
  for (const DayHistory& day : run.days) months.insert(monthOf(day.day));
  // Say the 3rd and 4th of a month are thinned: a run with both has the month summed anew, a run
  // with only the 3rd does not, and a month without thinned days goes by the difference.
  for (const std::string& month : months) {
    bool bringsThinned = false, keepsThinned = false;
    // Days compare as text, so "-31" closes every month, also one that has no such day.
    thinned.bind(1, router_).bind(2, month + "-01").bind(3, month + "-31");
    while (thinned.step()) {
      (replaced.contains(std::string(thinned.text(0))) ? bringsThinned : keepsThinned) = true;
    }
    if (bringsThinned && !keepsThinned) anewMonths_.insert(month);
  }
}

void Rollups::beforeDay(const DayHistory& day) {
  // finish() computes this month from its days, so a difference would be wasted work.
  if (summedAnew(day.day)) return;
  // Reads the old rows from day_keys, so they must still be there. A month sum of 500 with 120
  // from this day goes to 380 here, and to 530 when afterDay() adds a new 150.
  addToMonth_.bind(1, router_).bind(2, day.day).bind(3, monthOf(day.day)).bind(4, -1.0).run();
  addToYear_.bind(1, router_).bind(2, day.day).bind(3, yearOf(day.day)).bind(4, -1.0).run();
  noteOldKeys_.bind(1, router_).bind(2, day.day).run();
}

void Rollups::afterDay(const DayHistory& day) {
  if (summedAnew(day.day)) return;
  const std::string month = monthOf(day.day), year = yearOf(day.day);
  addToMonth_.bind(1, router_).bind(2, day.day).bind(3, month).bind(4, 1.0).run();
  addToYear_.bind(1, router_).bind(2, day.day).bind(3, year).bind(4, 1.0).run();
  // Keys the day has again leave `gone`; what stays are the keys it lost.
  keepGoneKeys_.bind(1, router_).bind(2, day.day).run();
  // The month goes first: a year's row is dropped only when no month row has the key, and a
  // leftover month row at 0 would keep it.
  dropMonthZeros_.bind(1, router_).bind(2, month).bind(3, month + "-01").bind(4, month + "-31")
      .run();
  dropYearZeros_.bind(1, router_).bind(2, year).bind(3, year + "-01-01").bind(4, year + "-12-31")
      .run();
  // The next day must not find this day's keys.
  db_.exec("DELETE FROM gone");
}

void Rollups::finish() {
  if (anewMonths_.empty()) return;
  // The fill is a plain INSERT without a conflict clause, so the old rows have to go first.
  HistoryStatement clearMonth =
      db_.prepare("DELETE FROM month_keys WHERE router = ?1 AND month = ?2");
  HistoryStatement fillMonth = db_.prepare(
      "INSERT INTO month_keys (router, month, tbl, key, bytes) "
      "SELECT ?1, ?2, tbl, key, SUM(bytes) FROM day_keys "
      "WHERE router = ?1 AND day BETWEEN ?3 AND ?4 GROUP BY tbl, key");
  // A set, so that a year with several such months is filled once.
  std::set<std::string> years;
  for (const std::string& month : anewMonths_) {
    clearMonth.bind(1, router_).bind(2, month).run();
    fillMonth.bind(1, router_).bind(2, month).bind(3, month + "-01").bind(4, month + "-31").run();
    years.insert(month.substr(0, 4));
  }
  // Years are added up from month_keys and not from the days, as thinned days have no key rows
  // left. All months must be filled by now.
  HistoryStatement clearYear = db_.prepare("DELETE FROM year_keys WHERE router = ?1 AND year = ?2");
  HistoryStatement fillYear = db_.prepare(
      "INSERT INTO year_keys (router, year, tbl, key, bytes) "
      "SELECT ?1, ?2, tbl, key, SUM(bytes) FROM month_keys "
      "WHERE router = ?1 AND month BETWEEN ?3 AND ?4 GROUP BY tbl, key");
  for (const std::string& year : years) {
    clearYear.bind(1, router_).bind(2, year).run();
    fillYear.bind(1, router_).bind(2, year).bind(3, year + "-01").bind(4, year + "-12").run();
  }
}

}  // namespace loom
