#include "history/sqlite/sqlite_rollups.h"

#include <algorithm>
#include <vector>

#include "history/history_rules.h"

namespace loom {

namespace {

std::string monthOf(const std::string& day) { return day.substr(0, 7); }
std::string yearOf(const std::string& day) { return day.substr(0, 4); }

}  // namespace

Rollups::Rollups(SqliteDatabase& db, const std::string& router,
                 const std::set<std::string>& anewMonths)
    : db_(db),
      router_(router),
      anewMonths_(anewMonths),
      oldKeys_(db.prepare("SELECT tbl, key, bytes FROM day_keys WHERE router = ?1 AND day = ?2")) {}

void Rollups::beforeDay(const DayHistory& day) {
  const std::uint32_t index = days_++;
  if (summedAnew(day.day)) return;
  PeriodChanges& month = months_[monthOf(day.day)];
  const auto changeOf = [](Changes& changes, std::string_view key) -> Change& {
    auto it = changes.find(key);
    if (it == changes.end()) it = changes.try_emplace(std::string(key)).first;
    return it->second;
  };
  for (std::size_t tbl = 0; tbl < day.keys.size(); ++tbl) {
    Changes& changes = month[static_cast<std::int64_t>(tbl)];
    for (const auto& [key, bytes] : day.keys[tbl]) {
      Change& c = changeOf(changes, key);
      c.add(bytes, false, false);
      c.newIn = index;
    }
  }
  oldKeys_.bind(1, router_).bind(2, day.day);
  while (oldKeys_.step()) {
    Change& c = changeOf(month[oldKeys_.integer(0)], oldKeys_.text(1));
    c.add(-oldKeys_.real(2), true, c.newIn != index);
  }
}

// Each key once, in the order of the primary key; then the gone keys that
// no day (month) of the period has any more.
void Rollups::apply(SqliteStatement& add, SqliteStatement& dropZero, const std::string& period,
                    const std::string& first, const std::string& last,
                    const PeriodChanges& changes) {
  using Entry = Changes::value_type;
  std::vector<const Entry*> sorted;
  for (const auto& [tbl, keys] : changes) {
    sorted.clear();
    sorted.reserve(keys.size());
    for (const Entry& e : keys) {
      if (!e.second.writes()) continue;
      sorted.push_back(&e);
    }
    std::sort(sorted.begin(), sorted.end(),
              [](const Entry* a, const Entry* b) { return a->first < b->first; });
    add.bind(1, router_).bind(2, period).bind(3, tbl);
    for (const Entry* e : sorted) add.bindStatic(4, e->first).bind(5, e->second.bytes).run();
    dropZero.bind(1, router_).bind(2, period).bind(3, first).bind(4, last).bind(5, tbl);
    for (const Entry& e : keys) {
      if (e.second.gone) dropZero.bindStatic(6, e.first).run();
    }
  }
}

void Rollups::finish() {
  {
    SqliteStatement addToMonth = db_.prepare(
        "INSERT INTO month_keys (router, month, tbl, key, bytes) VALUES (?1,?2,?3,?4,?5) "
        "ON CONFLICT DO UPDATE SET bytes = bytes + excluded.bytes");
    // The day list makes the look-up a few seeks of the primary key rather
    // than a walk over the month.
    SqliteStatement dropMonthZero = db_.prepare(
        "DELETE FROM month_keys WHERE router = ?1 AND month = ?2 AND tbl = ?5 AND key = ?6 "
        "AND bytes = 0 AND NOT EXISTS (SELECT 1 FROM day_keys k WHERE k.router = ?1 "
        "AND k.day IN (SELECT day FROM days WHERE router = ?1 AND day BETWEEN ?3 AND ?4) "
        "AND k.tbl = ?5 AND k.key = ?6)");
    std::map<std::string, PeriodChanges> years;
    for (auto& [month, changes] : months_) {
      apply(addToMonth, dropMonthZero, month, month + "-01", month + "-31", changes);
      PeriodChanges& year = years[yearOf(month)];
      if (year.empty()) {
        year = std::move(changes);
        continue;
      }
      for (auto& [tbl, keys] : changes) {
        Changes& into = year[tbl];
        for (auto& [key, c] : keys) {
          into[key].fold(c);
        }
      }
    }
    months_.clear();
    SqliteStatement addToYear = db_.prepare(
        "INSERT INTO year_keys (router, year, tbl, key, bytes) VALUES (?1,?2,?3,?4,?5) "
        "ON CONFLICT DO UPDATE SET bytes = bytes + excluded.bytes");
    SqliteStatement dropYearZero = db_.prepare(
        "DELETE FROM year_keys WHERE router = ?1 AND year = ?2 AND tbl = ?5 AND key = ?6 "
        "AND bytes = 0 AND NOT EXISTS (SELECT 1 FROM month_keys m WHERE m.router = ?1 "
        "AND m.month IN (SELECT DISTINCT substr(day, 1, 7) FROM days WHERE router = ?1 "
        "AND day BETWEEN ?3 AND ?4) AND m.tbl = ?5 AND m.key = ?6)");
    for (const auto& [year, changes] : years) {
      apply(addToYear, dropYearZero, year, year + "-01-01", year + "-12-31", changes);
    }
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
    clearMonth.bind(1, router).bind(2, month).run();
    fillMonth.bind(1, router).bind(2, month).bind(3, first).bind(4, last).run();
  }
  SqliteStatement clearYear = db.prepare("DELETE FROM year_keys WHERE router = ?1 AND year = ?2");
  SqliteStatement fillYear = db.prepare(
      "INSERT INTO year_keys (router, year, tbl, key, bytes) "
      "SELECT ?1, ?2, tbl, key, SUM(bytes) FROM month_keys "
      "WHERE router = ?1 AND month BETWEEN ?3 AND ?4 GROUP BY tbl, key");
  for (const std::string& year : years) {
    clearYear.bind(1, router).bind(2, year).run();
    fillYear.bind(1, router).bind(2, year).bind(3, year + "-01").bind(4, year + "-12").run();
  }
}

}  // namespace loom
