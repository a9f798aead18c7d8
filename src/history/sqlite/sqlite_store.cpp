#include "history/sqlite/sqlite_store.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "history/history_rules.h"
#include "history/host_detail.h"
#include "history/json_text.h"
#include "history/sqlite/sqlite_key_rows.h"
#include "history/sqlite/sqlite_rollups.h"
#include "history/sqlite/sqlite_schema.h"

namespace loom {

namespace {

std::int64_t asInteger(std::uint64_t n) {
  return static_cast<std::int64_t>(std::min<std::uint64_t>(n, INT64_MAX));
}

// The statements that replace days, prepared once and reused for every row.
struct DayStatements {
  // A key handed twice (two long keys bounded alike) adds up rather than
  // failing the whole run.
  static constexpr const char* kAddUp = "ON CONFLICT DO UPDATE SET bytes = bytes + excluded.bytes";

  explicit DayStatements(SqliteDatabase& db)
      : deleteDay(db.prepare("DELETE FROM days WHERE router = ?1 AND day = ?2")),
        deleteHours(db.prepare("DELETE FROM day_hours WHERE router = ?1 AND day = ?2")),
        deleteHosts(db.prepare("DELETE FROM day_hosts WHERE router = ?1 AND day = ?2")),
        insertDay(db.prepare("INSERT INTO days (router, day, bytes, records, run_id, host_detail) "
                             "VALUES (?1,?2,?3,?4,?5,1)")),
        insertHour(db.prepare(
            "INSERT INTO day_hours (router, day, hour, bytes) VALUES (?1,?2,?3,?4)")),
        goneService(db.prepare(
            "DELETE FROM day_services WHERE router = ?1 AND day = ?2 AND service = ?3")),
        changedService(db.prepare(
            "UPDATE day_services SET bytes = ?4 WHERE router = ?1 AND day = ?2 AND service = ?3")),
        goneKey(db.prepare(
            "DELETE FROM day_keys WHERE router = ?1 AND day = ?2 AND tbl = ?3 AND key = ?4")),
        changedKey(db.prepare("UPDATE day_keys SET bytes = ?5 WHERE router = ?1 AND day = ?2 "
                              "AND tbl = ?3 AND key = ?4")),
        services(db, "day_services (router, day, service, bytes)", "?1,?2", 2, kAddUp),
        keys(db, "day_keys (router, day, tbl, key, bytes)", "?1,?2,?3", 3, kAddUp),
        insertHost(db.prepare(
            "INSERT INTO day_hosts (router, day, host, sent, received, other_partners, hours, "
            "services, partners) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9)")) {}

  SqliteStatement deleteDay, deleteHours, deleteHosts;
  SqliteStatement insertDay, insertHour;
  SqliteStatement goneService, changedService, goneKey, changedKey;
  KeyRows services, keys;
  SqliteStatement insertHost;
};

// One table's rows of a day as the diff says: the gone ones deleted, the
// changed ones updated, then the new ones inserted (a key brought twice
// adds up). `shared` binds the statements' router, day (and table kind).
template <typename Shared>
void writeRows(SqliteStatement& gone, SqliteStatement& changed, KeyRows& insert, int keyIndex,
               const std::vector<KeyBytes>& rows, const RowsDiff& diff, Shared shared) {
  shared(gone);
  for (const std::string& key : diff.gone) gone.bindStatic(keyIndex, key).run();
  shared(changed);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (diff.rows[i] != RowChange::Changed) continue;
    changed.bindStatic(keyIndex, rows[i].first).bind(keyIndex + 1, rows[i].second).run();
  }
  insert.insert(rows.size(), [&rows](std::size_t i) -> const KeyBytes& { return rows[i]; },
                [&diff](std::size_t i) { return diff.rows[i] == RowChange::New; });
}

void writeDay(DayStatements& st, const std::string& router, const DayHistory& day,
              const DayDiff& diff, std::int64_t runId) {
  for (SqliteStatement* del : {&st.deleteDay, &st.deleteHours, &st.deleteHosts}) {
    del->bind(1, router).bind(2, day.day).run();
  }
  st.insertDay.bind(1, router).bind(2, day.day).bind(3, day.bytes)
      .bind(4, asInteger(day.records)).bind(5, runId).run();

  st.insertHour.bind(1, router).bind(2, day.day);
  for (int hour = 0; hour < 24; ++hour) {
    if (day.hours[hour] == 0) continue;
    st.insertHour.bind(3, hour).bind(4, day.hours[hour]).run();
  }
  st.services.share(std::string_view(router), std::string_view(day.day));
  writeRows(st.goneService, st.changedService, st.services, 3, day.services, diff.services,
            [&](SqliteStatement& s) { s.bindStatic(1, router).bindStatic(2, day.day); });
  for (int tbl = 0; tbl < 4; ++tbl) {
    const auto t = static_cast<std::size_t>(tbl);
    st.keys.share(std::string_view(router), std::string_view(day.day), tbl);
    writeRows(st.goneKey, st.changedKey, st.keys, 4, day.keys[t], diff.keys[t],
              [&](SqliteStatement& s) { s.bindStatic(1, router).bindStatic(2, day.day).bind(3, tbl); });
  }
  st.insertHost.bind(1, router).bind(2, day.day);
  for (const HostHistory& host : day.hosts) {
    st.insertHost.bind(3, host.host).bind(4, host.sent).bind(5, host.received)
        .bind(6, host.otherPartners).bindBlob(7, packHours(host.hours))
        .bindBlob(8, packKeyBytes(host.services)).bindBlob(9, packKeyBytes(host.partners))
        .run();
  }
}

}  // namespace

SqliteStore::SqliteStore(const std::string& path, std::chrono::milliseconds busyWait)
    : db_(path, SqliteDatabase::Mode::Write, busyWait) {
  // A night of a large network touches tens of MiB of pages; a cache of
  // 64 MiB keeps them from spilling into the file before the commit, which
  // would shut readers out for the rest of the run.
  db_.exec("PRAGMA cache_size = -65536; PRAGMA temp_store = MEMORY");
}

SqliteStore::~SqliteStore() = default;

void SqliteStore::begin(const std::string&) {
  // The file's write lock serves every router: one run at a time. Two
  // runs that create the same new file meet here too: the second waits
  // for the first one's tables and then finds them.
  transaction_.emplace(db_);
  createOrMigrateSqliteSchema(db_);
}

std::set<std::string> SqliteStore::thinnedDays(const std::string& router,
                                               const std::vector<std::string>& months) {
  std::set<std::string> days;
  SqliteStatement st = db_.prepare(
      "SELECT day FROM days WHERE router = ?1 AND day BETWEEN ?2 AND ?3 AND thinned <> 0");
  for (const std::string& month : months) {
    const auto [first, last] = daysOfMonth(month);
    st.bind(1, router).bind(2, first).bind(3, last);
    while (st.step()) days.emplace(st.text(0));
  }
  return days;
}

void SqliteStore::insertRun(const RunHistory& run, const std::vector<std::string>& days) {
  db_.prepare(
         "INSERT INTO runs (router, started, logs, level, analyzed, matched, dropped, "
         "undated, undated_bytes, days_replaced) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10)")
      .bind(1, run.router).bind(2, run.started).bind(3, jsonStringArray(run.logs))
      .bind(4, run.level).bind(5, asInteger(run.analyzed)).bind(6, asInteger(run.matched))
      .bind(7, asInteger(run.dropped)).bind(8, asInteger(run.undated)).bind(9, run.undatedBytes)
      .bind(10, jsonStringArray(days)).run();
  runId_ = db_.lastInsertId();
}

std::optional<StoredDay> SqliteStore::storedDay(const std::string& router,
                                                const std::string& day) {
  if (!storedDayStatements_) {
    storedDayStatements_.emplace(StoredDayStatements{
        db_.prepare("SELECT 1 FROM days WHERE router = ?1 AND day = ?2"),
        db_.prepare("SELECT service, bytes FROM day_services WHERE router = ?1 AND day = ?2 "
                    "ORDER BY service"),
        db_.prepare("SELECT tbl, key, bytes FROM day_keys WHERE router = ?1 AND day = ?2 "
                    "ORDER BY tbl, key")});
  }
  StoredDayStatements& st = *storedDayStatements_;
  st.day.bind(1, router).bind(2, day);
  if (!st.day.step()) return std::nullopt;
  st.day.reset();
  StoredDay stored;
  stored.day = day;
  st.services.bind(1, router).bind(2, day);
  while (st.services.step()) stored.services.emplace_back(st.services.text(0), st.services.real(1));
  st.keys.bind(1, router).bind(2, day);
  while (st.keys.step()) {
    const std::int64_t tbl = st.keys.integer(0);
    if (tbl < 0 || tbl >= static_cast<std::int64_t>(kKeyTables)) continue;
    stored.keys[static_cast<std::size_t>(tbl)].emplace_back(st.keys.text(1), st.keys.real(2));
  }
  return stored;
}

void SqliteStore::replaceDays(const RunHistory& run, const RunDiff& diff) {
  {
    DayStatements st(db_);
    for (std::size_t d = 0; d < run.days.size(); ++d) {
      writeDay(st, run.router, run.days[d], diff.days[d], runId_);
    }
  }
  applyRollupChanges(db_, run.router, diff);
}

void SqliteStore::sumAnew(const std::string& router, const std::set<std::string>& months,
                          const std::set<std::string>& years) {
  sumMonthsAnew(db_, router, months, years);
}

void SqliteStore::keepLongKeys(const std::vector<std::pair<std::string, std::string>>& keys) {
  SqliteStatement keep = db_.prepare(
      "INSERT INTO long_keys (key, full_key) VALUES (?1, ?2) ON CONFLICT DO NOTHING");
  for (const auto& [bounded, full] : keys) keep.bind(1, bounded).bind(2, full).run();
}

// Retention drops the kinds of rows that grow with every day and router
// (a day's keys and hosts are most of the file) and keeps what stays small:
// the days and their services, whose totals a report of any period needs,
// and the month and year rollups, which keep the per-key figures of the
// dropped days. So old periods are still reported by month and year, only
// no longer by single day and hour.
void SqliteStore::thin(const std::string&, const std::string& cutoff) {
  std::vector<std::string> routers;
  SqliteStatement list = db_.prepare("SELECT DISTINCT router FROM days");
  while (list.step()) routers.emplace_back(list.text(0));
  // Per router, so that each delete is a range of the primary key.
  SqliteStatement dropKeys = db_.prepare("DELETE FROM day_keys WHERE router = ?1 AND day < ?2");
  SqliteStatement dropHours = db_.prepare("DELETE FROM day_hours WHERE router = ?1 AND day < ?2");
  SqliteStatement dropHosts = db_.prepare("DELETE FROM day_hosts WHERE router = ?1 AND day < ?2");
  SqliteStatement mark = db_.prepare(
      "UPDATE days SET thinned = 1, host_detail = 0 WHERE router = ?1 AND day < ?2 "
      "AND thinned = 0");
  for (const std::string& router : routers) {
    dropKeys.bind(1, router).bind(2, cutoff).run();
    dropHours.bind(1, router).bind(2, cutoff).run();
    dropHosts.bind(1, router).bind(2, cutoff).run();
    mark.bind(1, router).bind(2, cutoff).run();
  }
}

void SqliteStore::commit() {
  transaction_->commit();
  transaction_.reset();
}

}  // namespace loom
