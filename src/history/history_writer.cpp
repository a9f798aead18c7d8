#include "history/history_writer.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "history/database_uri.h"
#include "history/history_database.h"
#include "history/json_text.h"
#include "history/rollups.h"
#include "history/server_history_writer.h"

namespace loom {

namespace {

std::int64_t asInteger(std::uint64_t n) {
  return static_cast<std::int64_t>(std::min<std::uint64_t>(n, INT64_MAX));
}

bool isIsoDay(std::string_view day) {
  if (day.size() != 10 || day[4] != '-' || day[7] != '-') return false;
  for (int i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (day[i] < '0' || day[i] > '9') return false;
  }
  return true;
}

// `day` minus `n` days, both ISO dates.
std::string daysBefore(const std::string& iso, int n) {
  using namespace std::chrono;
  const auto number = [&](std::size_t at, std::size_t len) {
    int v = 0;
    std::from_chars(iso.data() + at, iso.data() + at + len, v);
    return v;
  };
  const year_month_day ymd{year{number(0, 4)}, month{static_cast<unsigned>(number(5, 2))},
                           day{static_cast<unsigned>(number(8, 2))}};
  const year_month_day back{sys_days{ymd} - days{n}};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(back.year()),
                static_cast<unsigned>(back.month()), static_cast<unsigned>(back.day()));
  return text;
}

// The statements of one run, prepared once and reused for every row.
struct Statements {
  explicit Statements(HistoryDatabase& db)
      : insertRun(db.prepare(
            "INSERT INTO runs (router, started, logs, level, analyzed, matched, dropped, "
            "undated, undated_bytes, days_replaced) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10)")),
        deleteDay(db.prepare("DELETE FROM days WHERE router = ?1 AND day = ?2")),
        deleteHours(db.prepare("DELETE FROM day_hours WHERE router = ?1 AND day = ?2")),
        deleteServices(db.prepare("DELETE FROM day_services WHERE router = ?1 AND day = ?2")),
        deleteKeys(db.prepare("DELETE FROM day_keys WHERE router = ?1 AND day = ?2")),
        insertDay(db.prepare(
            "INSERT INTO days (router, day, bytes, records, run_id) VALUES (?1,?2,?3,?4,?5)")),
        insertHour(db.prepare(
            "INSERT INTO day_hours (router, day, hour, bytes) VALUES (?1,?2,?3,?4)")),
        // A key handed twice adds up rather than failing the whole run.
        insertService(db.prepare(
            "INSERT INTO day_services (router, day, service, bytes) VALUES (?1,?2,?3,?4) "
            "ON CONFLICT DO UPDATE SET bytes = bytes + excluded.bytes")),
        insertKey(db.prepare(
            "INSERT INTO day_keys (router, day, tbl, key, bytes) VALUES (?1,?2,?3,?4,?5) "
            "ON CONFLICT DO UPDATE SET bytes = bytes + excluded.bytes")) {}

  HistoryStatement insertRun;
  HistoryStatement deleteDay, deleteHours, deleteServices, deleteKeys;
  HistoryStatement insertDay, insertHour, insertService, insertKey;
};

void writeDay(Statements& st, const std::string& router, const DayHistory& day,
              std::int64_t runId) {
  for (HistoryStatement* del : {&st.deleteDay, &st.deleteHours, &st.deleteServices,
                                &st.deleteKeys}) {
    del->bind(1, router).bind(2, day.day).run();
  }
  st.insertDay.bind(1, router).bind(2, day.day).bind(3, day.bytes)
      .bind(4, asInteger(day.records)).bind(5, runId).run();

  st.insertHour.bind(1, router).bind(2, day.day);
  for (int hour = 0; hour < 24; ++hour) {
    if (day.hours[hour] == 0) continue;
    st.insertHour.bind(3, hour).bind(4, day.hours[hour]).run();
  }
  st.insertService.bind(1, router).bind(2, day.day);
  for (const auto& [service, bytes] : day.services) {
    st.insertService.bindStatic(3, service).bind(4, bytes).run();
  }
  st.insertKey.bind(1, router).bind(2, day.day);
  for (int tbl = 0; tbl < 4; ++tbl) {
    st.insertKey.bind(3, tbl);
    for (const auto& [key, bytes] : day.keys[tbl]) {
      st.insertKey.bindStatic(4, key).bind(5, bytes).run();
    }
  }
}

// Retention drops the two kinds of rows that grow with every day and
// router (a day's keys are most of the file) and keeps what stays small:
// the days and their services, whose totals a report of any period needs,
// and the month and year rollups, which keep the per-key figures of the
// dropped days. So old periods are still reported by month and year, only
// no longer by single day and hour.
void dropOldDays(HistoryDatabase& db, const std::string& before) {
  std::vector<std::string> routers;
  HistoryStatement list = db.prepare("SELECT DISTINCT router FROM days");
  while (list.step()) routers.emplace_back(list.text(0));
  // Per router, so that each delete is a range of the primary key.
  HistoryStatement dropKeys = db.prepare("DELETE FROM day_keys WHERE router = ?1 AND day < ?2");
  HistoryStatement dropHours = db.prepare("DELETE FROM day_hours WHERE router = ?1 AND day < ?2");
  for (const std::string& router : routers) {
    dropKeys.bind(1, router).bind(2, before).run();
    dropHours.bind(1, router).bind(2, before).run();
  }
}

}  // namespace

std::size_t writeRunHistory(const std::string& path, const RunHistory& run,
                            std::optional<int> keepDays, std::chrono::milliseconds busyWait,
                            const std::function<void()>& insideTransaction) {
  const std::string where = "history database " + shownDatabaseName(path) + ": ";
  std::vector<std::string> dayTexts;
  for (const DayHistory& day : run.days) {
    if (!isIsoDay(day.day)) throw HistoryError(where + "not an ISO date: " + day.day);
    dayTexts.push_back(day.day);
  }
  if (keepDays && !isIsoDay(run.today)) {
    throw HistoryError(where + "the run's date is not an ISO date: " + run.today);
  }
  std::optional<std::string> dropBefore;
  if (keepDays) dropBefore = daysBefore(run.today, std::max(*keepDays, 0));
  if (isDatabaseUri(path)) {
    return writeRunHistoryToServer(path, run, dropBefore, kServerRouterWait, insideTransaction);
  }

  HistoryDatabase db(path, HistoryDatabase::Mode::Write, busyWait);
  // A night of a large network touches tens of MiB of pages; a cache of
  // 64 MiB keeps them from spilling into the file before the commit, which
  // would shut readers out for the rest of the run.
  db.exec("PRAGMA cache_size = -65536; PRAGMA temp_store = MEMORY");
  HistoryTransaction transaction(db);
  Statements st(db);

  st.insertRun.bind(1, run.router).bind(2, run.started).bind(3, jsonStringArray(run.logs))
      .bind(4, run.level).bind(5, asInteger(run.analyzed)).bind(6, asInteger(run.matched))
      .bind(7, asInteger(run.dropped)).bind(8, asInteger(run.undated)).bind(9, run.undatedBytes)
      .bind(10, jsonStringArray(dayTexts)).run();
  const std::int64_t runId = db.lastInsertId();

  Rollups rollups(db, run);
  for (const DayHistory& day : run.days) {
    rollups.beforeDay(day);
    writeDay(st, run.router, day, runId);
  }
  rollups.finish();

  if (dropBefore) dropOldDays(db, *dropBefore);

  if (insideTransaction) insideTransaction();
  transaction.commit();
  return run.days.size();
}

}  // namespace loom
