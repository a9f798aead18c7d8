/*
 * Writes one run of a router to the shared PostgreSQL database in a single transaction, and reads
 * back the stored days that a run is compared with. begin prepares the tables, opens the
 * transaction and takes the router's lock, which the calls after it rely on; commit ends both.
 * insertRun has to come before replaceDays, because the day rows carry the run id it keeps. Day
 * rows are settled first, then the month sums that depend on them, then the year sums that depend
 * on the months. Bulk rows travel by COPY, either straight into a table or through a temporary one
 * that a single statement joins.
 */
#include "history/server/server_store.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "history/history_error.h"
#include "history/history_rules.h"
#include "history/host_detail.h"
#include "history/rollup_change.h"
#include "history/json_text.h"
#include "history/server/pg_connection.h"
#include "history/server/copy_rows.h"
#include "history/server/server_schema.h"

namespace loom {

namespace {

// The advisory lock a run of `router` holds for its whole transaction.
std::string routerLock(const std::string& router) {
  // The words before the name keep these lock texts apart from the one that guards the table
  // layout.
  return std::to_string(advisoryLockKey("loomtabulator history router " + router));
}

// The server's bigint is signed, so a count above its range is held at the largest value: 2^63 + 5
// becomes 9223372036854775807, where a plain cast would turn negative.
std::int64_t asInteger(std::uint64_t n) {
  return static_cast<std::int64_t>(std::min<std::uint64_t>(n, INT64_MAX));
}

// An array parameter of ISO dates or months: their characters need no
// quoting in the array's text form.
std::string textArray(const std::vector<std::string>& texts) {
  // Two days give {2024-01-30,2024-01-31}; no texts give {}, which as an ANY list matches no row.
  std::string out = "{";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i != 0) out.push_back(',');
    out.append(texts[i]);
  }
  out.push_back('}');
  return out;
}

// Must run inside the transaction, since SET LOCAL lasts only until its end. The wait is raised to
// at least 1 ms because PostgreSQL reads a lock_timeout of 0 as no limit. The timeout stays in
// force for later lock waits of the transaction too, not just for the router's lock.
void lockRouter(PgConnection& db, const std::string& router, std::chrono::milliseconds wait) {
  // The month's sums join and group a month of keys: in memory rather
  // than in files of the server's default 4 MB.
  db.exec("SET LOCAL lock_timeout = " + std::to_string(std::max<std::int64_t>(wait.count(), 1)) +
              "; SET LOCAL work_mem = '256MB'",
          "cannot set the lock wait");
  const std::string key = routerLock(router);
  // A transaction lock: COMMIT or a rollback releases it, so there is no unlock to call.
  db.exec("SELECT pg_advisory_xact_lock(" + key + ")",
          "cannot lock the router's days (another run of the same router kept them longer than " +
              std::to_string(wait.count()) + " ms)");
}

// Adds the run's own row and returns the id the server gave it. The texts built here are locals
// because the parameters only view them.
std::int64_t insertRun(PgConnection& db, const RunHistory& run,
                       const std::vector<std::string>& dayTexts) {
  const std::string logs = jsonStringArray(run.logs), replaced = jsonStringArray(dayTexts);
  const std::string analyzed = std::to_string(asInteger(run.analyzed)),
                    matched = std::to_string(asInteger(run.matched)),
                    dropped = std::to_string(asInteger(run.dropped)),
                    undated = std::to_string(asInteger(run.undated));
  const std::string undatedBytes = numberText(run.undatedBytes);
  const PgParam params[] = {{run.router},   {run.started},       {logs},
                            {run.level},    {analyzed, false},   {matched, false},
                            {dropped, false}, {undated, false},  {undatedBytes, false},
                            {replaced}};
  const PgResult r = db.query(
      "INSERT INTO runs (router, started, logs, level, analyzed, matched, dropped, undated, "
      "undated_bytes, days_replaced) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10) "
      "RETURNING id",
      params, "cannot write the run");
  // The view is copied first, as strtoll needs a terminated string.
  return std::strtoll(std::string(r.text(0, 0)).c_str(), nullptr, 10);
}

// The run's rows of table kind `tbl` of `day`: its keys, or (for the
// services, which have no kind) its services; and what the diff says of
// them.
const std::vector<KeyBytes>& rowsOf(const DayHistory& day, bool keys, std::size_t tbl) {
  return keys ? day.keys[tbl] : day.services;
}
// Has to be asked with the same keys and tbl as rowsOf: entry i of its rows tells about row i of
// that list. With keys false, tbl is ignored by both.
const RowsDiff& diffOf(const DayDiff& day, bool keys, std::size_t tbl) {
  return keys ? day.keys[tbl] : day.services;
}

// Writes what differs (run_diff.h): the gone rows deleted, the changed
// ones updated, the new ones added. A re-run of the same log writes
// nothing, where a deleted row and its new twin would cost the server
// twice in its indexes.
void applyDiff(PgConnection& db, const RunHistory& run, bool keys, const RunDiff& diff) {
  // diff.days and run.days run in parallel, so index d means the same day in both. The function is
  // called once for services and once for keys, and the texts below are the only difference in
  // their SQL.
  const std::string_view what = keys ? "cannot write the keys" : "cannot write the services";
  const std::string table = keys ? "day_keys" : "day_services";
  const std::string keyColumns = keys ? "day, tbl, key" : "day, service";
  const std::string keyTypes =
      keys ? "day text COLLATE \"C\", tbl integer, key bytea"
           : "day text COLLATE \"C\", service bytea";
  const std::string same = keys ? "n.day = d.day AND n.tbl = d.tbl AND n.key = d.key"
                                : "n.day = d.day AND n.service = d.service";
  const std::size_t tables = keys ? kKeyTables : 1;
  const PgParam params[] = {{run.router}};
  // Looked up beforehand so that a run with no gone rows creates no temporary table.
  bool anyGone = false;
  for (const DayDiff& day : diff.days) {
    for (std::size_t tbl = 0; tbl < tables; ++tbl) {
      anyGone = anyGone || !diffOf(day, keys, tbl).gone.empty();
    }
  }
  if (anyGone) {
    db.exec("CREATE TEMP TABLE gone_rows (" + keyTypes + ") ON COMMIT DROP", what);
    CopyRows copy(db, "gone_rows", what);
    for (std::size_t d = 0; d < run.days.size(); ++d) {
      for (std::size_t tbl = 0; tbl < tables; ++tbl) {
        for (const std::string& key : diffOf(diff.days[d], keys, tbl).gone) {
          // The field count must match what follows: day, tbl and key make 3, day and service make
          // 2.
          copy.row(keys ? 3 : 2);
          copy.bytes(run.days[d].day);
          if (keys) copy.integer(static_cast<std::int32_t>(tbl));
          copy.bytes(key);
          copy.endRow();
        }
      }
    }
    copy.end();
    // A fresh temporary table has no statistics, and autovacuum does not gather them for it;
    // without them the planner would only guess at the size of the join.
    db.exec("ANALYZE gone_rows", what);
    db.query("DELETE FROM " + table + " d USING gone_rows n WHERE d.router = $1 AND " + same,
             params, what);
    // ON COMMIT DROP would be too late: the second call in the same transaction creates a table of
    // this name again.
    db.exec("DROP TABLE gone_rows", what);
  }
  // The changed rows, then the new ones.
  for (const RowChange wanted : {RowChange::Changed, RowChange::New}) {
    // New rows are copied straight into the stored table. COPY has no conflict clause, so a row
    // marked New whose key is already stored would fail the statement.
    const bool direct = wanted == RowChange::New;
    std::optional<CopyRows> copy;
    for (std::size_t d = 0; d < run.days.size(); ++d) {
      const DayHistory& day = run.days[d];
      for (std::size_t tbl = 0; tbl < tables; ++tbl) {
        const std::vector<KeyBytes>& list = rowsOf(day, keys, tbl);
        const RowsDiff& rows = diffOf(diff.days[d], keys, tbl);
        for (std::size_t i = 0; i < list.size(); ++i) {
          if (rows.rows[i] != wanted) continue;
          // Opened at the first matching row, so that a pass without any sends nothing.
          if (!copy) {
            if (direct) {
              copy.emplace(db, table + " (router, " + keyColumns + ", bytes)", what);
            } else {
              db.exec("CREATE TEMP TABLE changed_rows (" + keyTypes +
                          ", bytes double precision) ON COMMIT DROP",
                      what);
              copy.emplace(db, "changed_rows", what);
            }
          }
          // Changed rows have 4 fields for keys and 3 for services, without the router, which the
          // UPDATE takes as $1. New rows carry it and have 5 or 4.
          copy->row((keys ? 4 : 3) + (direct ? 1 : 0));
          if (direct) copy->bytes(run.router);
          copy->bytes(day.day);
          if (keys) copy->integer(static_cast<std::int32_t>(tbl));
          copy->bytes(list[i].first);
          copy->number(list[i].second);
          copy->endRow();
        }
      }
    }
    if (!copy) continue;
    // The COPY has to be ended before the connection takes another statement.
    copy->end();
    if (!direct) {
      db.exec("ANALYZE changed_rows", what);
      // Sets the bytes rather than adding to them: the run holds the day's whole value, unlike the
      // differences that applyChanges works with.
      db.query("UPDATE " + table +
                   " d SET bytes = n.bytes FROM changed_rows n WHERE d.router = $1 AND " + same,
               params, what);
      db.exec("DROP TABLE changed_rows", what);
    }
  }
}

// Adds the changes to month_keys or year_keys (`unit` month or year): a
// period with no row of the router yet takes its rows as they are; else
// each is added to the row of its key. A key that a replaced day had and
// no day (month) of its period has any more goes when its bytes came to 0.
void applyChanges(PgConnection& db, const std::string& router,
                  const std::vector<PeriodChange>& changes, const std::string& unit,
                  std::string_view what) {
  if (changes.empty()) return;
  const std::string table = unit + "_keys";
  // Only neighbours are compared, which is enough because the changes of a period stand together.
  std::vector<std::string> units;
  for (const PeriodChange& c : changes) {
    if (units.empty() || units.back() != c.period) units.push_back(c.period);
  }
  const std::string unitArray = textArray(units);
  std::set<std::string> present;
  {
    const PgParam params[] = {{router}, {unitArray, false}};
    // Asked once, before any change is written, so the answer describes the periods as they were
    // stored.
    const PgResult r = db.query("SELECT u FROM unnest($2::text[]) u WHERE EXISTS (SELECT 1 FROM " +
                                    table + " WHERE router = $1 AND " + unit + " = u)",
                                params, what);
    for (int i = 0; i < r.rows(); ++i) present.emplace(r.text(i, 0));
  }
  std::optional<CopyRows> fresh, added;
  bool anyGone = false;
  // The changes come by period, each period's in the order of the index.
  for (std::size_t first = 0; first < changes.size();) {
    const std::string& u = changes[first].period;
    std::size_t end = first;
    while (end < changes.size() && changes[end].period == u) ++end;
    // Fixed for the whole period, so at most one of fresh and added is open at a time.
    const bool direct = !present.contains(u);
    for (std::size_t i = first; i < end; ++i) {
      const PeriodChange& row = changes[i];
      const RollupChange& c = row.change;
      // Noted before the skip below, since a change that writes nothing can still mark its key as
      // gone.
      anyGone = anyGone || c.gone;
      if (!c.writes()) continue;
      std::optional<CopyRows>& copy = direct ? fresh : added;
      if (!copy) {
        if (direct) {
          copy.emplace(db, table + " (router, " + unit + ", tbl, key, bytes)", what);
        } else {
          db.exec("CREATE TEMP TABLE " + unit + "_change (" + unit +
                      " text COLLATE \"C\", tbl integer, key bytea, bytes double precision) "
                      "ON COMMIT DROP",
                  what);
          copy.emplace(db, unit + "_change", what);
        }
      }
      // The router is a field only in the direct copy: 5 fields there, 4 in the temporary table.
      copy->row(direct ? 5 : 4);
      if (direct) copy->bytes(router);
      copy->bytes(u);
      copy->integer(static_cast<std::int32_t>(row.tbl));
      copy->bytes(row.key);
      copy->number(c.bytes);
      copy->endRow();
    }
    first = end;
    // One COPY at a time on the connection: the rows of periods that take
    // them as they are go first.
    if (fresh) {
      fresh->end();
      fresh.reset();
    }
    if (added) {
      added->end();
      added.reset();
      const PgParam params[] = {{router}};
      // A key without a row is inserted and an existing one adds up: 700 stored and a change of
      // -200 leave 500.
      db.query("INSERT INTO " + table + " (router, " + unit + ", tbl, key, bytes) SELECT $1, " +
                   unit + ", tbl, key, bytes FROM " + unit + "_change ON CONFLICT (router, " +
                   unit + ", tbl, key) DO UPDATE SET bytes = " + table + ".bytes + excluded.bytes",
               params, what);
      // The next period that needs adding creates the table under the same name.
      db.exec("DROP TABLE " + unit + "_change", what);
    }
  }
  if (!anyGone) return;
  // One table for the gone keys of all periods, filled after the sums are written, so the deletes
  // below see the final bytes.
  db.exec("CREATE TEMP TABLE " + unit + "_gone (" + unit +
              " text COLLATE \"C\", tbl integer, key bytea) ON COMMIT DROP",
          what);
  {
    CopyRows copy(db, unit + "_gone", what);
    for (const PeriodChange& row : changes) {
      if (!row.change.gone) continue;
      copy.row(3);
      copy.bytes(row.period);
      copy.integer(static_cast<std::int32_t>(row.tbl));
      copy.bytes(row.key);
      copy.endRow();
    }
    copy.end();
  }
  db.exec("ANALYZE " + unit + "_gone", what);
  const PgParam params[] = {{router}};
  // Zero bytes alone do not prove a key gone, as a day may still hold it with 0 bytes; hence the
  // look into day_keys, which must already hold the run's rows. Days compare as text, so month
  // 2024-02 spans 2024-02-01 to 2024-02-31 and the missing dates do no harm.
  if (unit == "month") {
    db.query(
        "DELETE FROM month_keys m USING month_gone c WHERE m.router = $1 "
        "AND m.month = c.month AND m.tbl = c.tbl AND m.key = c.key AND m.bytes = 0 "
        "AND NOT EXISTS (SELECT 1 FROM day_keys k WHERE k.router = $1 AND k.day IN "
        "(SELECT d.day FROM days d WHERE d.router = $1 AND d.day BETWEEN c.month || '-01' "
        "AND c.month || '-31') AND k.tbl = c.tbl AND k.key = c.key)",
        params, what);
  } else {
    // The same test one level up: a year's key stays while a month of that year has it. The month
    // rows have to be settled first. The months to look in come from the stored days, 2024-03-15
    // giving 2024-03.
    db.query(
        "DELETE FROM year_keys y USING year_gone c WHERE y.router = $1 "
        "AND y.year = c.year AND y.tbl = c.tbl AND y.key = c.key AND y.bytes = 0 "
        "AND NOT EXISTS (SELECT 1 FROM month_keys m WHERE m.router = $1 AND m.month IN "
        "(SELECT DISTINCT substr(d.day, 1, 7) FROM days d WHERE d.router = $1 AND d.day BETWEEN "
        "c.year || '-01-01' AND c.year || '-12-31') AND m.tbl = c.tbl AND m.key = c.key)",
        params, what);
  }
  db.exec("DROP TABLE " + unit + "_gone", what);
}

// The run's hosts, each day's after the stored ones are gone. A re-run
// writes them all again: a host's day is one row, where its keys are many.
void writeHosts(PgConnection& db, const RunHistory& run) {
  const std::string_view what = "cannot write the hosts";
  std::optional<CopyRows> copy;
  for (const DayHistory& day : run.days) {
    for (const HostHistory& host : day.hosts) {
      // Days may have no hosts, so the COPY starts with the first one found; a run without hosts
      // starts none.
      if (!copy) {
        copy.emplace(db,
                     "day_hosts (router, day, host, sent, received, other_partners, hours, "
                     "services, partners)",
                     what);
      }
      copy->row(9);
      copy->bytes(run.router);
      copy->bytes(day.day);
      copy->bytes(host.host);
      copy->number(host.sent);
      copy->number(host.received);
      copy->number(host.otherPartners);
      // Hours, services and partners are each packed into a single byte string, which keeps a
      // host's day to one row.
      copy->bytes(packHours(host.hours));
      copy->bytes(packKeyBytes(host.services));
      copy->bytes(packKeyBytes(host.partners));
      copy->endRow();
    }
  }
  if (copy) copy->end();
}

// A run's days of a router are replaced whole: the day and hour rows
// anew, the service and key rows by what differs from the stored ones, and
// the months' and years' sums by the run's changes (run_diff.h). `stored`:
// whether the router has any of the run's days already.
void replaceDays(PgConnection& db, const RunHistory& run, const std::string& days,
                 std::int64_t runId, const RunDiff& diff) {
  const bool stored =
      std::any_of(diff.days.begin(), diff.days.end(), [](const DayDiff& d) { return d.stored; });
  // day_services and day_keys are left out on purpose: applyDiff compares with their stored rows
  // and changes only what differs.
  for (const char* table : {"days", "day_hours", "day_hosts"}) {
    // Hosts only where the days are stored: a new day has none.
    if (!stored && std::string_view(table) == "day_hosts") continue;
    const PgParam params[] = {{run.router}, {days, false}};
    db.query(std::string("DELETE FROM ") + table + " WHERE router = $1 AND day = ANY ($2::text[])",
             params, "cannot replace the days");
  }
  {
    // thinned is not listed and so takes the column's default.
    CopyRows copy(db, "days (router, day, bytes, records, run_id, host_detail)",
                  "cannot write the days");
    for (const DayHistory& day : run.days) {
      copy.row(6);
      copy.bytes(run.router);
      copy.bytes(day.day);
      copy.number(day.bytes);
      copy.bigint(asInteger(day.records));
      copy.bigint(runId);
      // Set for a day without hosts too: it says that the detail was recorded, not that there is
      // some.
      copy.boolean(true);
      copy.endRow();
    }
    copy.end();
  }
  writeHosts(db, run);
  {
    CopyRows copy(db, "day_hours (router, day, hour, bytes)", "cannot write the hours");
    for (const DayHistory& day : run.days) {
      for (int hour = 0; hour < 24; ++hour) {
        // An hour without bytes gets no row, so a missing row stands for 0.
        if (day.hours[hour] == 0) continue;
        copy.row(4);
        copy.bytes(run.router);
        copy.bytes(day.day);
        copy.integer(hour);
        copy.number(day.hours[hour]);
        copy.endRow();
      }
    }
    copy.end();
  }
  // This order is needed: the month step checks day_keys for keys that are gone, and the year step
  // checks month_keys.
  applyDiff(db, run, false, diff);
  applyDiff(db, run, true, diff);
  applyChanges(db, run.router, diff.months, "month", "cannot sum the months");
  applyChanges(db, run.router, diff.years, "year", "cannot sum the years");
}

// Builds the sums again from the stored rows instead of adding differences. A thinned day has no
// rows in day_keys and so adds nothing to its month, which matters when choosing the months to
// pass. Months come before years because a year is summed from month_keys.
void sumMonthsAnew(PgConnection& db, const std::string& router,
                   const std::set<std::string>& months, const std::set<std::string>& years) {
  for (const std::string& month : months) {
    const auto [first, last] = daysOfMonth(month);
    const PgParam clear[] = {{router}, {month}};
    // The old rows go first, as the INSERT below has no conflict clause. A month whose days have
    // no keys ends up with no rows.
    db.query("DELETE FROM month_keys WHERE router = $1 AND month = $2", clear,
             "cannot sum the months");
    // first and last are both included by BETWEEN, compared as text.
    const PgParam fill[] = {{router}, {month}, {first}, {last}};
    db.query("INSERT INTO month_keys (router, month, tbl, key, bytes) "
             "SELECT $1, $2, tbl, key, sum(bytes) FROM day_keys "
             "WHERE router = $1 AND day BETWEEN $3 AND $4 GROUP BY tbl, key",
             fill, "cannot sum the months");
  }
  for (const std::string& year : years) {
    const auto [first, last] = monthsOfYear(year);
    const PgParam clear[] = {{router}, {year}};
    db.query("DELETE FROM year_keys WHERE router = $1 AND year = $2", clear,
             "cannot sum the years");
    const PgParam fill[] = {{router}, {year}, {first}, {last}};
    // Reads all months of the year, including those that were not summed anew in this call.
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
    // exec returns text form, so the bytea name has to be turned back into its bytes before it is
    // used as a parameter.
    const std::string router = bytesOfText(routers.text(i, 0));
    // The run already holds its own router's lock from begin.
    if (router != ownRouter) {
      const std::string key = routerLock(router);
      // Answers at once instead of waiting. A lock it gets is held until the transaction ends, so
      // a run of that router started meanwhile waits for this commit.
      if (db.exec("SELECT pg_try_advisory_xact_lock(" + key + ")", "cannot drop old days")
              .text(0, 0) != "t") {
        continue;
      }
    }
    // The bound itself is kept: with 2024-03-01, the day 2024-02-29 is thinned and 2024-03-01 is
    // not. ISO dates sort as text in date order.
    const PgParam params[] = {{router}, {before}};
    db.query("DELETE FROM day_keys WHERE router = $1 AND day < $2", params,
             "cannot drop old days");
    db.query("DELETE FROM day_hours WHERE router = $1 AND day < $2", params,
             "cannot drop old days");
    db.query("DELETE FROM day_hosts WHERE router = $1 AND day < $2", params,
             "cannot drop old days");
    // The day's row stays with its totals, and its services and the month and year sums are not
    // touched. Days already thinned are passed over, so they are not rewritten on each run.
    db.query("UPDATE days SET thinned = true, host_detail = false WHERE router = $1 "
             "AND day < $2 AND NOT thinned",
             params, "cannot drop old days");
  }
}

}  // namespace

// Connects right away, so constructing a store can throw HistoryError.
ServerStore::ServerStore(const std::string& uri, std::chrono::milliseconds routerWait)
    : db_(std::make_unique<PgConnection>(uri)), routerWait_(routerWait) {}

// Defined where PgConnection is a complete type, which unique_ptr needs in order to delete it.
ServerStore::~ServerStore() = default;

// The table layout comes first because that step has a BEGIN and COMMIT of its own; inside the
// run's transaction, its COMMIT would end the run's too and release the router's lock.
void ServerStore::begin(const std::string& router) {
  createOrMigrateServerSchema(*db_);
  db_->exec("BEGIN", "cannot begin the run's transaction");
  lockRouter(*db_, router, routerWait_);
}

// Months are compared with the first 7 characters of a day, so 2024-03 finds 2024-03-15.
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
  // The qualifier is needed because the member of the same name hides the free function. The id is
  // kept for replaceDays.
  runId_ = loom::insertRun(*db_, run, days);
}

std::optional<StoredDay> ServerStore::storedDay(const std::string& router,
                                                const std::string& day) {
  const std::string_view what = "cannot read the days";
  const PgParam params[] = {{router}, {day}};
  // Tells a day that is not stored, which gives nothing, from one stored without services or keys,
  // which gives an entry with empty lists.
  if (db_->query("SELECT EXISTS (SELECT 1 FROM days WHERE router = $1 AND day = $2)", params,
                 what)
          .text(0, 0) != "t") {
    return std::nullopt;
  }
  StoredDay stored;
  stored.day = day;
  // The constant 0 stands where the keys query has tbl, so name and bytes are columns 1 and 2 in
  // both. Sorting by bytea gives plain byte order.
  const PgResult services = db_->query(
      "SELECT 0::integer, service, bytes FROM day_services WHERE router = $1 AND day = $2 "
      "ORDER BY service",
      params, what, true);
  for (int i = 0; i < services.rows(); ++i) {
    stored.services.emplace_back(services.bytes(i, 1), services.binaryNumber(i, 2));
  }
  const PgResult keys = db_->query(
      "SELECT tbl, key, bytes FROM day_keys WHERE router = $1 AND day = $2 ORDER BY tbl, key",
      params, what, true);
  for (int i = 0; i < keys.rows(); ++i) {
    const auto tbl = static_cast<std::size_t>(keys.binaryNumber(i, 0));
    // A table kind beyond those this program knows is left out, as it would index past the end of
    // the array.
    if (tbl >= kKeyTables) continue;
    stored.keys[tbl].emplace_back(keys.bytes(i, 1), keys.binaryNumber(i, 2));
  }
  return stored;
}

void ServerStore::replaceDays(const RunHistory& run, const RunDiff& diff) {
  std::vector<std::string> dayTexts;
  for (const DayHistory& day : run.days) dayTexts.push_back(day.day);
  // Uses the id from insertRun, which must have been called for this run.
  loom::replaceDays(*db_, run, textArray(dayTexts), runId_, diff);
}

void ServerStore::sumAnew(const std::string& router, const std::set<std::string>& months,
                          const std::set<std::string>& years) {
  sumMonthsAnew(*db_, router, months, years);
}

void ServerStore::keepLongKeys(const std::vector<std::pair<std::string, std::string>>& keys) {
  for (const auto& [bounded, full] : keys) {
    const PgParam params[] = {{bounded}, {full}};
    // A bounded key that is already there keeps its first full text, so storing the same pair
    // again changes nothing.
    db_->query("INSERT INTO long_keys (key, full_key) VALUES ($1, $2) ON CONFLICT DO NOTHING",
               params,
               "cannot write the keys");
  }
}

void ServerStore::thin(const std::string& ownRouter, const std::string& cutoff) {
  dropOldDays(*db_, ownRouter, cutoff);
}

// Makes the whole run visible to readers at once and releases the router locks, including those
// taken by thin.
void ServerStore::commit() { db_->exec("COMMIT", "cannot commit the run"); }

}  // namespace loom
