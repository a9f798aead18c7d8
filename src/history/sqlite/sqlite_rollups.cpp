/*
 * Brings the per-key month and year sums in line with the day rows a run has replaced, in one of
 * two ways. applyRollupChanges adds each key's difference to its stored sum, then deletes sums of
 * 0 that have no row left beneath them. sumMonthsAnew deletes a period's sums and selects them
 * again from the level below. Both finish the months before the years, because the year statements
 * read month_keys.
 */
#include "history/sqlite/sqlite_rollups.h"

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "history/history_rules.h"
#include "history/sqlite/sqlite_key_rows.h"

namespace loom {

namespace {

constexpr const char* kAddUp = "ON CONFLICT DO UPDATE SET bytes = bytes + excluded.bytes";

// The changes of one kind of period: each written row once, in the order
// of the primary key, many to a statement; then the gone keys that no day
// (month) of the period has any more.
void apply(KeyRows& add, SqliteStatement& dropZero, const std::string& router,
           const std::vector<PeriodChange>& changes, bool months) {
  // KeyRows binds router, period and table kind once per batch, so the changes are cut into
  // stretches that agree in period and tbl. Three changes of 2024-05 in table 0 followed by two in
  // table 1 give the ranges 0..3 and 3..5.
  for (std::size_t first = 0; first < changes.size();) {
    const PeriodChange& head = changes[first];
    std::size_t end = first;
    while (end < changes.size() && changes[end].period == head.period &&
           changes[end].tbl == head.tbl) {
      ++end;
    }
    add.share(std::string_view(router), std::string_view(head.period),
              static_cast<std::int64_t>(head.tbl));
    add.insert(
        end - first,
        [&](std::size_t i) {
          // The pair is a temporary, but its view points into `changes`, so the key text stays
          // alive until the statement has run.
          const PeriodChange& c = changes[first + i];
          return std::pair<std::string_view, double>(c.key, c.change.bytes);
        },
        [&](std::size_t i) { return changes[first + i].change.writes(); });
    first = end;
  }
  // The router stays bound from one run to the next; the loop sets only parameters 2 to 6.
  dropZero.bind(1, router);
  for (const PeriodChange& c : changes) {
    if (!c.change.gone) continue;
    // Both kinds get a range of days, since the year's delete also starts from the days table.
    const auto [first, last] = months ? daysOfMonth(c.period) : daysOfYear(c.period);
    dropZero.bindStatic(2, c.period).bind(3, first).bind(4, last)
        .bind(5, static_cast<std::int64_t>(c.tbl)).bindStatic(6, c.key).run();
  }
}

}  // namespace

void applyRollupChanges(SqliteDatabase& db, const std::string& router, const RunDiff& diff) {
  if (!diff.months.empty()) {
    KeyRows addToMonth(db, "month_keys (router, month, tbl, key, bytes)", "?1,?2,?3", 3, kAddUp);
    // The day list makes the look-up a few seeks of the primary key rather
    // than a walk over the month.
    SqliteStatement dropMonthZero = db.prepare(
        "DELETE FROM month_keys WHERE router = ?1 AND month = ?2 AND tbl = ?5 AND key = ?6 "
        "AND bytes = 0 AND NOT EXISTS (SELECT 1 FROM day_keys k WHERE k.router = ?1 "
        "AND k.day IN (SELECT day FROM days WHERE router = ?1 AND day BETWEEN ?3 AND ?4) "
        "AND k.tbl = ?5 AND k.key = ?6)");
    apply(addToMonth, dropMonthZero, router, diff.months, true);
  }
  if (!diff.years.empty()) {
    KeyRows addToYear(db, "year_keys (router, year, tbl, key, bytes)", "?1,?2,?3", 3, kAddUp);
    // Cutting 2024-05-17 to 2024-05 turns the year's days into the months to look up. A key's
    // month row dropped just before no longer holds its year row back.
    SqliteStatement dropYearZero = db.prepare(
        "DELETE FROM year_keys WHERE router = ?1 AND year = ?2 AND tbl = ?5 AND key = ?6 "
        "AND bytes = 0 AND NOT EXISTS (SELECT 1 FROM month_keys m WHERE m.router = ?1 "
        "AND m.month IN (SELECT DISTINCT substr(day, 1, 7) FROM days WHERE router = ?1 "
        "AND day BETWEEN ?3 AND ?4) AND m.tbl = ?5 AND m.key = ?6)");
    apply(addToYear, dropYearZero, router, diff.years, false);
  }
}

void sumMonthsAnew(SqliteDatabase& db, const std::string& router,
                   const std::set<std::string>& months, const std::set<std::string>& years) {
  SqliteStatement clearMonth = db.prepare("DELETE FROM month_keys WHERE router = ?1 AND month = ?2");
  SqliteStatement fillMonth = db.prepare(
      "INSERT INTO month_keys (router, month, tbl, key, bytes) "
      "SELECT ?1, ?2, tbl, key, SUM(bytes) FROM day_keys "
      "WHERE router = ?1 AND day BETWEEN ?3 AND ?4 GROUP BY tbl, key");
  for (const std::string& month : months) {
    const auto [first, last] = daysOfMonth(month);
    // The fill is a plain INSERT, so rows left in place would collide with it on the primary key.
    // A month without day_keys rows ends up with no sums.
    clearMonth.bind(1, router).bind(2, month).run();
    fillMonth.bind(1, router).bind(2, month).bind(3, first).bind(4, last).run();
  }
  SqliteStatement clearYear = db.prepare("DELETE FROM year_keys WHERE router = ?1 AND year = ?2");
  SqliteStatement fillYear = db.prepare(
      "INSERT INTO year_keys (router, year, tbl, key, bytes) "
      "SELECT ?1, ?2, tbl, key, SUM(bytes) FROM month_keys "
      "WHERE router = ?1 AND month BETWEEN ?3 AND ?4 GROUP BY tbl, key");
  // The years are not derived from `months`: a year the caller leaves out keeps its old sums.
  for (const std::string& year : years) {
    clearYear.bind(1, router).bind(2, year).run();
    const auto [first, last] = monthsOfYear(year);
    fillYear.bind(1, router).bind(2, year).bind(3, first).bind(4, last).run();
  }
}

}  // namespace loom
