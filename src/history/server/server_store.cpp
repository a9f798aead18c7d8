#include "history/server/server_store.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <vector>

#include "history/history_error.h"
#include "history/history_rules.h"
#include "history/json_text.h"
#include "history/pg_connection.h"
#include "history/server/server_schema.h"

namespace loom {

namespace {

// COPY data goes out in pieces of this size.
constexpr std::size_t kCopyChunk = 1 << 20;

// The advisory lock a run of `router` holds for its whole transaction.
std::string routerLock(const std::string& router) {
  return std::to_string(advisoryLockKey("loomtabulator history router " + router));
}

std::int64_t asInteger(std::uint64_t n) {
  return static_cast<std::int64_t>(std::min<std::uint64_t>(n, INT64_MAX));
}

// An array parameter of ISO dates or months: their characters need no
// quoting in the array's text form.
std::string textArray(const std::vector<std::string>& texts) {
  std::string out = "{";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i != 0) out.push_back(',');
    out.append(texts[i]);
  }
  out.push_back('}');
  return out;
}

// A COPY into `table`, its rows gathered and sent a chunk at a time.
class Copy {
 public:
  Copy(PgConnection& db, const std::string& table, std::string_view what) : db_(db) {
    db_.beginCopy("COPY " + table + " FROM STDIN", what);
    buffer_.reserve(kCopyChunk + 4096);
  }
  std::string& row() { return buffer_; }
  void endRow() {
    buffer_.push_back('\n');
    if (buffer_.size() >= kCopyChunk) {
      db_.putCopy(buffer_);
      buffer_.clear();
    }
  }
  void end() {
    db_.putCopy(buffer_);
    buffer_.clear();
    db_.endCopy();
  }

 private:
  PgConnection& db_;
  std::string buffer_;
};

void lockRouter(PgConnection& db, const std::string& router, std::chrono::milliseconds wait) {
  // The month's sums join and group a month of keys: in memory rather
  // than in files of the server's default 4 MB.
  db.exec("SET LOCAL lock_timeout = " + std::to_string(std::max<std::int64_t>(wait.count(), 1)) +
              "; SET LOCAL work_mem = '256MB'",
          "cannot set the lock wait");
  const std::string key = routerLock(router);
  db.exec("SELECT pg_advisory_xact_lock(" + key + ")",
          "cannot lock the router's days (another run of the same router kept them longer than " +
              std::to_string(wait.count()) + " ms)");
}

std::int64_t insertRun(PgConnection& db, const RunHistory& run,
                       const std::vector<std::string>& dayTexts) {
  const std::string logs = jsonStringArray(run.logs), replaced = jsonStringArray(dayTexts);
  const std::string analyzed = std::to_string(asInteger(run.analyzed)),
                    matched = std::to_string(asInteger(run.matched)),
                    dropped = std::to_string(asInteger(run.dropped)),
                    undated = std::to_string(asInteger(run.undated));
  std::string undatedBytes;
  appendCopyNumber(undatedBytes, run.undatedBytes);
  const PgParam params[] = {{run.router},   {run.started},       {logs},
                            {run.level},    {analyzed, false},   {matched, false},
                            {dropped, false}, {undated, false},  {undatedBytes, false},
                            {replaced}};
  const PgResult r = db.query(
      "INSERT INTO runs (router, started, logs, level, analyzed, matched, dropped, undated, "
      "undated_bytes, days_replaced) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10) "
      "RETURNING id",
      params, "cannot write the run");
  return std::strtoll(std::string(r.text(0, 0)).c_str(), nullptr, 10);
}

// The run's keys by COPY, into `table` (with the router) or into the
// staging table new_keys (without).
void copyKeys(PgConnection& db, const RunHistory& run, bool staged) {
  if (staged) {
    db.exec("CREATE TEMP TABLE new_keys (day text COLLATE \"C\", tbl integer, key bytea, "
            "bytes double precision) ON COMMIT DROP",
            "cannot write the keys");
  }
  Copy copy(db, staged ? "new_keys" : "day_keys (router, day, tbl, key, bytes)",
            "cannot write the keys");
  for (const DayHistory& day : run.days) {
    for (std::size_t tbl = 0; tbl < day.keys.size(); ++tbl) {
      for (const auto& [key, bytes] : day.keys[tbl]) {
        std::string& row = copy.row();
        if (!staged) {
          appendCopyBytes(row, run.router);
          row.push_back('\t');
        }
        row.append(day.day).push_back('\t');
        appendCopyInteger(row, static_cast<std::int64_t>(tbl));
        row.push_back('\t');
        appendCopyBytes(row, key);
        row.push_back('\t');
        appendCopyNumber(row, bytes);
        copy.endRow();
      }
    }
  }
  copy.end();
  if (staged) db.exec("ANALYZE new_keys", "cannot write the keys");
}

void copyServices(PgConnection& db, const RunHistory& run, bool staged) {
  if (staged) {
    db.exec("CREATE TEMP TABLE new_services (day text COLLATE \"C\", service bytea, "
            "bytes double precision) ON COMMIT DROP",
            "cannot write the services");
  }
  Copy copy(db, staged ? "new_services" : "day_services (router, day, service, bytes)",
            "cannot write the services");
  for (const DayHistory& day : run.days) {
    for (const auto& [service, bytes] : day.services) {
      std::string& row = copy.row();
      if (!staged) {
        appendCopyBytes(row, run.router);
        row.push_back('\t');
      }
      row.append(day.day).push_back('\t');
      appendCopyBytes(row, service);
      row.push_back('\t');
      appendCopyNumber(row, bytes);
      copy.endRow();
    }
  }
  copy.end();
  if (staged) db.exec("ANALYZE new_services", "cannot write the services");
}

// A run's day of a router is replaced whole. The rows are first set side
// by side with what the run brings (the diff: old and new bytes per key),
// and only what differs is written: a re-run of the same log rewrites
// nothing, where a deleted row and its new twin would cost the server
// twice in its indexes.
struct KeyColumns {
  std::string list;  // "day, tbl, key"
  std::string same;  // "n.day = d.day AND n.tbl = d.tbl AND n.key = d.key"
};

KeyColumns keyColumns(std::initializer_list<const char*> columns) {
  KeyColumns k{"day", "n.day = d.day"};
  for (const char* c : columns) {
    k.list += std::string(", ") + c;
    k.same += std::string(" AND n.") + c + " = d." + c;
  }
  return k;
}

void diffRows(PgConnection& db, const std::string& router, const std::string& days,
              const char* table, const char* staged, const KeyColumns& k, const char* diff,
              std::string_view what) {
  std::string pick;  // coalesce(n.day, d.day) AS day, ...
  for (std::string_view rest = k.list; !rest.empty();) {
    const std::size_t comma = rest.find(", ");
    const std::string c(rest.substr(0, comma));
    pick += (pick.empty() ? "" : ", ") + ("coalesce(n." + c + ", d." + c + ") AS " + c);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 2);
  }
  const PgParam params[] = {{router}, {days, false}};
  db.query(std::string("CREATE TEMP TABLE ") + diff + " ON COMMIT DROP AS SELECT " + pick +
               ", d.bytes AS old_bytes, n.bytes AS new_bytes FROM (SELECT " + k.list +
               ", bytes FROM " + table + " WHERE router = $1 AND day = ANY ($2::text[])) d " +
               "FULL JOIN " + staged + " n ON " + k.same,
           params, what);
  db.exec(std::string("ANALYZE ") + diff, what);
}

void applyDiff(PgConnection& db, const std::string& router, const char* table, const KeyColumns& k,
               const char* diff, std::string_view what) {
  const PgParam params[] = {{router}};
  db.query(std::string("DELETE FROM ") + table + " d USING " + diff +
               " n WHERE d.router = $1 AND " + k.same + " AND n.new_bytes IS NULL",
           params, what);
  db.query(std::string("UPDATE ") + table + " d SET bytes = n.new_bytes FROM " + diff +
               " n WHERE d.router = $1 AND " + k.same +
               " AND n.old_bytes IS NOT NULL AND n.new_bytes IS NOT NULL"
               " AND n.old_bytes <> n.new_bytes",
           params, what);
  db.query(std::string("INSERT INTO ") + table + " (router, " + k.list + ", bytes) SELECT $1, " +
               k.list + ", new_bytes FROM " + diff + " WHERE old_bytes IS NULL",
           params, what);
}

// What the run does to each key of a month and of a year: new minus old
// bytes, whether a replaced day had it (its rollup row exists) and whether
// a replaced day had it and has it no more.
// For days the router has not stored yet (`stored` false) only after their
// keys are written, from those; else before, from the diff.
void gatherChanges(PgConnection& db, const std::string& router, const std::string& days,
                   const std::string& anewMonths, bool stored) {
  if (!stored) {
    const PgParam params[] = {{router}, {days, false}, {anewMonths, false}};
    db.query(
        "CREATE TEMP TABLE month_change ON COMMIT DROP AS "
        "SELECT substr(day, 1, 7) AS month, tbl, key, sum(bytes) AS bytes, false AS old, "
        "false AS gone FROM day_keys WHERE router = $1 AND day = ANY ($2::text[]) "
        "AND substr(day, 1, 7) <> ALL ($3::text[]) GROUP BY 1, 2, 3",
        params, "cannot sum the months");
  } else {
    diffRows(db, router, days, "day_keys", "new_keys", keyColumns({"tbl", "key"}), "key_diff",
             "cannot sum the months");
    const PgParam params[] = {{anewMonths, false}};
    db.query(
        "CREATE TEMP TABLE month_change ON COMMIT DROP AS "
        "SELECT substr(day, 1, 7) AS month, tbl, key, "
        "sum(coalesce(new_bytes, 0) - coalesce(old_bytes, 0)) AS bytes, "
        "bool_or(old_bytes IS NOT NULL) AS old, "
        "bool_or(old_bytes IS NOT NULL AND new_bytes IS NULL) AS gone "
        "FROM key_diff WHERE substr(day, 1, 7) <> ALL ($1::text[]) GROUP BY 1, 2, 3",
        params, "cannot sum the months");
  }
  db.exec(
      "CREATE TEMP TABLE year_change ON COMMIT DROP AS "
      "SELECT substr(month, 1, 4) AS year, tbl, key, sum(bytes) AS bytes, bool_or(old) AS old, "
      "bool_or(gone) AS gone FROM month_change GROUP BY 1, 2, 3",
      "cannot sum the years");
}

// `stored`: whether the router has any of the run's days already.
void replaceDays(PgConnection& db, const RunHistory& run, const std::string& days,
                 std::int64_t runId, bool stored) {
  for (const char* table : {"days", "day_hours"}) {
    const PgParam params[] = {{run.router}, {days, false}};
    db.query(std::string("DELETE FROM ") + table + " WHERE router = $1 AND day = ANY ($2::text[])",
             params, "cannot replace the days");
  }
  {
    Copy copy(db, "days (router, day, bytes, records, run_id)", "cannot write the days");
    for (const DayHistory& day : run.days) {
      std::string& row = copy.row();
      appendCopyBytes(row, run.router);
      row.append("\t").append(day.day).push_back('\t');
      appendCopyNumber(row, day.bytes);
      row.push_back('\t');
      appendCopyInteger(row, asInteger(day.records));
      row.push_back('\t');
      appendCopyInteger(row, runId);
      copy.endRow();
    }
    copy.end();
  }
  {
    Copy copy(db, "day_hours (router, day, hour, bytes)", "cannot write the hours");
    for (const DayHistory& day : run.days) {
      for (int hour = 0; hour < 24; ++hour) {
        if (day.hours[hour] == 0) continue;
        std::string& row = copy.row();
        appendCopyBytes(row, run.router);
        row.append("\t").append(day.day).push_back('\t');
        appendCopyInteger(row, hour);
        row.push_back('\t');
        appendCopyNumber(row, day.hours[hour]);
        copy.endRow();
      }
    }
    copy.end();
  }
  if (!stored) {
    // Days the router has not stored yet: their rows go straight in.
    copyServices(db, run, false);
    copyKeys(db, run, false);
    return;
  }
  copyServices(db, run, true);
  const KeyColumns services = keyColumns({"service"});
  diffRows(db, run.router, days, "day_services", "new_services", services, "service_diff",
           "cannot write the services");
  applyDiff(db, run.router, "day_services", services, "service_diff", "cannot write the services");
  applyDiff(db, run.router, "day_keys", keyColumns({"tbl", "key"}), "key_diff",
            "cannot write the keys");
}

// The differences added to month_keys and year_keys; a key that a
// replaced day had and no day (month) of its period has any more goes
// when its bytes came to 0.
void applyChanges(PgConnection& db, const std::string& router) {
  const PgParam params[] = {{router}};
  db.query(
      "INSERT INTO month_keys (router, month, tbl, key, bytes) "
      "SELECT $1, month, tbl, key, bytes FROM month_change WHERE NOT (old AND bytes = 0) "
      "ON CONFLICT (router, month, tbl, key) DO UPDATE SET bytes = month_keys.bytes + "
      "excluded.bytes",
      params, "cannot sum the months");
  db.query(
      "DELETE FROM month_keys m USING month_change c WHERE c.gone AND m.router = $1 "
      "AND m.month = c.month AND m.tbl = c.tbl AND m.key = c.key AND m.bytes = 0 "
      "AND NOT EXISTS (SELECT 1 FROM day_keys k WHERE k.router = $1 AND k.day IN "
      "(SELECT d.day FROM days d WHERE d.router = $1 AND d.day BETWEEN c.month || '-01' "
      "AND c.month || '-31') AND k.tbl = c.tbl AND k.key = c.key)",
      params, "cannot sum the months");
  db.query(
      "INSERT INTO year_keys (router, year, tbl, key, bytes) "
      "SELECT $1, year, tbl, key, bytes FROM year_change WHERE NOT (old AND bytes = 0) "
      "ON CONFLICT (router, year, tbl, key) DO UPDATE SET bytes = year_keys.bytes + "
      "excluded.bytes",
      params, "cannot sum the years");
  db.query(
      "DELETE FROM year_keys y USING year_change c WHERE c.gone AND y.router = $1 "
      "AND y.year = c.year AND y.tbl = c.tbl AND y.key = c.key AND y.bytes = 0 "
      "AND NOT EXISTS (SELECT 1 FROM month_keys m WHERE m.router = $1 AND m.month IN "
      "(SELECT DISTINCT substr(d.day, 1, 7) FROM days d WHERE d.router = $1 AND d.day BETWEEN "
      "c.year || '-01-01' AND c.year || '-12-31') AND m.tbl = c.tbl AND m.key = c.key)",
      params, "cannot sum the years");
}

void sumMonthsAnew(PgConnection& db, const std::string& router,
                   const std::set<std::string>& months, const std::set<std::string>& years) {
  for (const std::string& month : months) {
    const auto [first, last] = daysOfMonth(month);
    const PgParam clear[] = {{router}, {month}};
    db.query("DELETE FROM month_keys WHERE router = $1 AND month = $2", clear,
             "cannot sum the months");
    const PgParam fill[] = {{router}, {month}, {first}, {last}};
    db.query("INSERT INTO month_keys (router, month, tbl, key, bytes) "
             "SELECT $1, $2, tbl, key, sum(bytes) FROM day_keys "
             "WHERE router = $1 AND day BETWEEN $3 AND $4 GROUP BY tbl, key",
             fill, "cannot sum the months");
  }
  for (const std::string& year : years) {
    const std::string first = year + "-01", last = year + "-12";
    const PgParam clear[] = {{router}, {year}};
    db.query("DELETE FROM year_keys WHERE router = $1 AND year = $2", clear,
             "cannot sum the years");
    const PgParam fill[] = {{router}, {year}, {first}, {last}};
    db.query("INSERT INTO year_keys (router, year, tbl, key, bytes) "
             "SELECT $1, $2, tbl, key, sum(bytes) FROM month_keys "
             "WHERE router = $1 AND month BETWEEN $3 AND $4 GROUP BY tbl, key",
             fill, "cannot sum the years");
  }
}

// Retention, as in the embedded file, for every router; another router's
// days only while no run of that router is writing (its lock is free), so
// that two runs never wait for each other's rows. A router skipped here is
// thinned by its own next run.
void dropOldDays(PgConnection& db, const std::string& ownRouter, const std::string& before) {
  const PgResult routers = db.exec("SELECT DISTINCT router FROM days", "cannot drop old days");
  for (int i = 0; i < routers.rows(); ++i) {
    const std::string router = bytesOfText(routers.text(i, 0));
    if (router != ownRouter) {
      const std::string key = routerLock(router);
      if (db.exec("SELECT pg_try_advisory_xact_lock(" + key + ")", "cannot drop old days")
              .text(0, 0) != "t") {
        continue;
      }
    }
    const PgParam params[] = {{router}, {before}};
    db.query("DELETE FROM day_keys WHERE router = $1 AND day < $2", params,
             "cannot drop old days");
    db.query("DELETE FROM day_hours WHERE router = $1 AND day < $2", params,
             "cannot drop old days");
    db.query("UPDATE days SET thinned = true WHERE router = $1 AND day < $2 AND NOT thinned",
             params, "cannot drop old days");
  }
}

}  // namespace

ServerStore::ServerStore(const std::string& uri, std::chrono::milliseconds routerWait)
    : db_(std::make_unique<PgConnection>(uri)), routerWait_(routerWait) {}

ServerStore::~ServerStore() = default;

void ServerStore::begin(const std::string& router) {
  createOrMigrateServerSchema(*db_);
  db_->exec("BEGIN", "cannot begin the run's transaction");
  lockRouter(*db_, router, routerWait_);
}

std::set<std::string> ServerStore::thinnedDays(const std::string& router,
                                               const std::vector<std::string>& months) {
  const std::string monthArray = textArray(months);
  const PgParam params[] = {{router}, {monthArray, false}};
  const PgResult r = db_->query(
      "SELECT day FROM days WHERE router = $1 AND thinned "
      "AND substr(day, 1, 7) = ANY ($2::text[])",
      params, "cannot read the days");
  std::set<std::string> days;
  for (int i = 0; i < r.rows(); ++i) days.emplace(r.text(i, 0));
  return days;
}

void ServerStore::insertRun(const RunHistory& run, const std::vector<std::string>& days) {
  runId_ = loom::insertRun(*db_, run, days);
}

void ServerStore::replaceDays(const RunHistory& run, const std::set<std::string>& monthsAnew) {
  std::vector<std::string> dayTexts;
  for (const DayHistory& day : run.days) dayTexts.push_back(day.day);
  const std::string days = textArray(dayTexts);
  const std::string anew = textArray({monthsAnew.begin(), monthsAnew.end()});
  const PgParam params[] = {{run.router}, {days, false}};
  const bool stored =
      db_->query("SELECT EXISTS (SELECT 1 FROM days WHERE router = $1 AND day = ANY ($2::text[]))",
                 params, "cannot read the days")
          .text(0, 0) == "t";
  if (stored) {
    copyKeys(*db_, run, true);
    gatherChanges(*db_, run.router, days, anew, true);
    loom::replaceDays(*db_, run, days, runId_, true);
  } else {
    loom::replaceDays(*db_, run, days, runId_, false);
    gatherChanges(*db_, run.router, days, anew, false);
  }
  applyChanges(*db_, run.router);
}

void ServerStore::sumAnew(const std::string& router, const std::set<std::string>& months,
                          const std::set<std::string>& years) {
  sumMonthsAnew(*db_, router, months, years);
}

void ServerStore::keepLongKeys(const std::vector<std::pair<std::string, std::string>>& keys) {
  for (const auto& [bounded, full] : keys) {
    const PgParam params[] = {{bounded}, {full}};
    db_->query("INSERT INTO long_keys (key, full_key) VALUES ($1, $2) ON CONFLICT DO NOTHING", params,
               "cannot write the keys");
  }
}

void ServerStore::thin(const std::string& ownRouter, const std::string& cutoff) {
  dropOldDays(*db_, ownRouter, cutoff);
}

void ServerStore::commit() { db_->exec("COMMIT", "cannot commit the run"); }

}  // namespace loom
