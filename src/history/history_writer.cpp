#include "history/history_writer.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <set>
#include <vector>

#include "history/history_database.h"
#include "history/json_text.h"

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
    st.insertService.bind(3, service).bind(4, bytes).run();
  }
  st.insertKey.bind(1, router).bind(2, day.day);
  for (int tbl = 0; tbl < 4; ++tbl) {
    st.insertKey.bind(3, tbl);
    for (const auto& [key, bytes] : day.keys[tbl]) {
      st.insertKey.bind(4, key).bind(5, bytes).run();
    }
  }
}

// The month rollups are recomputed from day_keys. Retention may have
// dropped the key rows of some days of a month already; their part of the
// month lives on only in month_keys. That part (the month less the sum of
// the days still there) is taken aside before the run's days are replaced
// and added back afterwards. When the run replaces every such day itself
// (a month run over old rotated logs) the part is dropped, as the run
// brings those days anew. (A run that replaces only some of a month's
// pruned days cannot tell their old keys apart and keeps the whole part.)
class MonthRollups {
 public:
  MonthRollups(HistoryDatabase& db, const RunHistory& run) : db_(db), run_(run) {
    for (const DayHistory& day : run.days) {
      months_.insert(day.day.substr(0, 7));
      replaced_.insert(day.day);
    }
  }

  // Before the run's days are deleted.
  void setAsidePrunedParts() {
    HistoryStatement keyless = db_.prepare(
        "SELECT d.day FROM days d WHERE d.router = ?1 AND d.day BETWEEN ?2 AND ?3 "
        "AND NOT EXISTS (SELECT 1 FROM day_keys k WHERE k.router = d.router AND k.day = d.day)");
    for (const std::string& month : months_) {
      bool prunedKept = false;
      keyless.bind(1, run_.router).bind(2, month + "-01").bind(3, month + "-31");
      while (keyless.step()) {
        if (!replaced_.contains(std::string(keyless.text(0)))) prunedKept = true;
      }
      if (!prunedKept) continue;
      if (!residueTable_) {
        db_.exec("CREATE TEMP TABLE IF NOT EXISTS month_residue "
                 "(month TEXT, tbl INTEGER, key TEXT, bytes REAL); DELETE FROM month_residue");
        residueTable_ = true;
      }
      db_.prepare(
             "INSERT INTO month_residue (month, tbl, key, bytes) "
             "SELECT ?4, m.tbl, m.key, m.bytes - IFNULL(s.bytes, 0) FROM month_keys m "
             "LEFT JOIN (SELECT tbl, key, SUM(bytes) AS bytes FROM day_keys "
             "           WHERE router = ?1 AND day BETWEEN ?2 AND ?3 GROUP BY tbl, key) s "
             "ON s.tbl = m.tbl AND s.key = m.key "
             "WHERE m.router = ?1 AND m.month = ?4 AND (s.bytes IS NULL OR m.bytes != s.bytes)")
          .bind(1, run_.router).bind(2, month + "-01").bind(3, month + "-31").bind(4, month)
          .run();
    }
  }

  // After the run's days are in.
  void recompute() {
    HistoryStatement clearMonth =
        db_.prepare("DELETE FROM month_keys WHERE router = ?1 AND month = ?2");
    HistoryStatement fillMonth = db_.prepare(
        residueTable_
            ? "INSERT INTO month_keys (router, month, tbl, key, bytes) "
              "SELECT ?1, ?2, tbl, key, SUM(bytes) FROM ("
              "  SELECT tbl, key, bytes FROM day_keys WHERE router = ?1 AND day BETWEEN ?3 AND ?4"
              "  UNION ALL SELECT tbl, key, bytes FROM month_residue WHERE month = ?2) "
              "GROUP BY tbl, key"
            : "INSERT INTO month_keys (router, month, tbl, key, bytes) "
              "SELECT ?1, ?2, tbl, key, SUM(bytes) FROM day_keys "
              "WHERE router = ?1 AND day BETWEEN ?3 AND ?4 GROUP BY tbl, key");
    std::set<std::string> years;
    for (const std::string& month : months_) {
      clearMonth.bind(1, run_.router).bind(2, month).run();
      fillMonth.bind(1, run_.router).bind(2, month).bind(3, month + "-01").bind(4, month + "-31")
          .run();
      years.insert(month.substr(0, 4));
    }
    // month_keys are never pruned, so a year is always their exact sum.
    HistoryStatement clearYear =
        db_.prepare("DELETE FROM year_keys WHERE router = ?1 AND year = ?2");
    HistoryStatement fillYear = db_.prepare(
        "INSERT INTO year_keys (router, year, tbl, key, bytes) "
        "SELECT ?1, ?2, tbl, key, SUM(bytes) FROM month_keys "
        "WHERE router = ?1 AND month BETWEEN ?3 AND ?4 GROUP BY tbl, key");
    for (const std::string& year : years) {
      clearYear.bind(1, run_.router).bind(2, year).run();
      fillYear.bind(1, run_.router).bind(2, year).bind(3, year + "-01").bind(4, year + "-12").run();
    }
  }

 private:
  HistoryDatabase& db_;
  const RunHistory& run_;
  std::set<std::string> months_;
  std::set<std::string> replaced_;
  bool residueTable_ = false;
};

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
  const std::string where = "history database " + path + ": ";
  std::vector<std::string> dayTexts;
  for (const DayHistory& day : run.days) {
    if (!isIsoDay(day.day)) throw HistoryError(where + "not an ISO date: " + day.day);
    dayTexts.push_back(day.day);
  }
  if (keepDays && !isIsoDay(run.today)) {
    throw HistoryError(where + "the run's date is not an ISO date: " + run.today);
  }

  HistoryDatabase db(path, HistoryDatabase::Mode::Write, busyWait);
  // A month of a large network is millions of rows: a cache of 64 MiB
  // keeps the pages from spilling to the file before the commit.
  db.exec("PRAGMA cache_size = -65536; PRAGMA temp_store = MEMORY");
  HistoryTransaction transaction(db);
  Statements st(db);

  st.insertRun.bind(1, run.router).bind(2, run.started).bind(3, jsonStringArray(run.logs))
      .bind(4, run.level).bind(5, asInteger(run.analyzed)).bind(6, asInteger(run.matched))
      .bind(7, asInteger(run.dropped)).bind(8, asInteger(run.undated)).bind(9, run.undatedBytes)
      .bind(10, jsonStringArray(dayTexts)).run();
  const std::int64_t runId = db.lastInsertId();

  MonthRollups rollups(db, run);
  rollups.setAsidePrunedParts();
  for (const DayHistory& day : run.days) writeDay(st, run.router, day, runId);
  rollups.recompute();

  if (keepDays) dropOldDays(db, daysBefore(run.today, std::max(*keepDays, 0)));

  if (insideTransaction) insideTransaction();
  transaction.commit();
  return run.days.size();
}

}  // namespace loom
