#pragma once
// The tables of the history database, where every run keeps its figures per
// router and day, so that any period can be reported without the logs.
//
// A day is an ISO date text (YYYY-MM-DD), a month YYYY-MM, a year YYYY. A
// table kind `tbl` is 0 to 3 in the order of the report's sections: source
// address, destination address, source interface, destination interface.
// Router names and keys are the texts of the log, byte for byte.
//
//   meta         key, value: "schema_version" = kHistorySchemaVersion
//   runs         one row per run that wrote the database
//   days         per router and day: bytes, matched records, the run that
//                wrote it, whether retention thinned it (dropped its
//                day_hours, day_keys and day_hosts; day totals are never
//                dropped) and whether it holds host detail (written by a
//                run of schema 3 or later and not thinned since)
//   day_hours    per router, day and hour (0..23 of the line's timestamp)
//   day_services per router, day and service key (before MISC folding)
//   day_keys     per router, day, table kind and entry key: its bytes
//   month_keys   the same summed per month, year_keys per year: kept equal
//                to the sums of their days (a thinned day's keys as they
//                were stored), so that a long period reads few rows
//   long_keys    the full text of every key and service stored bounded
//                (history_rules.h)
//   day_hosts    per router, day and local host (HostHistory): its sent,
//                received and other partners' bytes, and its hours,
//                services and top partners packed (host_detail.h) in three
//                blobs. Hosts, services and partners are bounded as keys
//                are; a host bounded alike twice has two rows, which the
//                reader adds up. Indexed by day (with the two sums, so that
//                the hosts of a period are read from the index alone) and
//                by host, so that one host's days are found without the
//                others'.
//
// The tables of keys are stored in their primary key's order (WITHOUT
// ROWID): one b-tree each instead of a table and an index, and a day's
// rows lie together, as the run writes them and the reader reads them.
// day_hosts is a table with row ids instead: its rows of several hundred
// bytes would spill into overflow pages of their own in an index's b-tree,
// which keeps at most a quarter page of a row in place.
//
// A run replaces, for its router, every day in which it matched records
// (all of their rows in every table), but for the thinned days planRun
// keeps, and leaves every other day alone. All of a run's writes are one
// transaction. The schema's version is history_rules.h's
// kHistorySchemaVersion; an older file is migrated by the first run that
// writes it (migrateSqliteSchema).

#include <string>

#include "history/history_rules.h"

namespace loom {

inline constexpr const char* kHistorySchemaSql = R"sql(
CREATE TABLE IF NOT EXISTS meta (
  key   TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS runs (
  id            INTEGER PRIMARY KEY,
  router        TEXT NOT NULL,
  started       TEXT NOT NULL,
  logs          TEXT NOT NULL,
  level         TEXT NOT NULL,
  analyzed      INTEGER NOT NULL,
  matched       INTEGER NOT NULL,
  dropped       INTEGER NOT NULL,
  undated       INTEGER NOT NULL,
  undated_bytes REAL NOT NULL,
  days_replaced TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS days (
  router  TEXT NOT NULL,
  day     TEXT NOT NULL,
  bytes   REAL NOT NULL,
  records INTEGER NOT NULL,
  run_id  INTEGER NOT NULL,
  thinned INTEGER NOT NULL DEFAULT 0,
  host_detail INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (router, day)
);
CREATE TABLE IF NOT EXISTS day_hours (
  router TEXT NOT NULL,
  day    TEXT NOT NULL,
  hour   INTEGER NOT NULL,
  bytes  REAL NOT NULL,
  PRIMARY KEY (router, day, hour)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS day_services (
  router  TEXT NOT NULL,
  day     TEXT NOT NULL,
  service TEXT NOT NULL,
  bytes   REAL NOT NULL,
  PRIMARY KEY (router, day, service)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS day_keys (
  router TEXT NOT NULL,
  day    TEXT NOT NULL,
  tbl    INTEGER NOT NULL,
  key    TEXT NOT NULL,
  bytes  REAL NOT NULL,
  PRIMARY KEY (router, day, tbl, key)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS month_keys (
  router TEXT NOT NULL,
  month  TEXT NOT NULL,
  tbl    INTEGER NOT NULL,
  key    TEXT NOT NULL,
  bytes  REAL NOT NULL,
  PRIMARY KEY (router, month, tbl, key)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS year_keys (
  router TEXT NOT NULL,
  year   TEXT NOT NULL,
  tbl    INTEGER NOT NULL,
  key    TEXT NOT NULL,
  bytes  REAL NOT NULL,
  PRIMARY KEY (router, year, tbl, key)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS long_keys (
  key  TEXT PRIMARY KEY,
  full_key TEXT NOT NULL
) WITHOUT ROWID;
)sql";

// The tables of schema 3 (host detail), created with the others in a new
// file and by the migration from an older one.
inline constexpr const char* kHostTablesSql = R"sql(
CREATE TABLE IF NOT EXISTS day_hosts (
  id             INTEGER PRIMARY KEY,
  router         TEXT NOT NULL,
  day            TEXT NOT NULL,
  host           TEXT NOT NULL,
  sent           REAL NOT NULL,
  received       REAL NOT NULL,
  other_partners REAL NOT NULL,
  hours          BLOB NOT NULL,
  services       BLOB NOT NULL,
  partners       BLOB NOT NULL
);
CREATE INDEX IF NOT EXISTS day_hosts_by_day ON day_hosts (router, day, host, sent, received);
CREATE INDEX IF NOT EXISTS day_hosts_by_host ON day_hosts (router, host, day);
)sql";

class SqliteDatabase;

// Inside a write transaction: creates the tables (kHistorySchemaSql and
// kHostTablesSql) of an empty file, or
// checks the version of a file's tables and migrates an older one to
// kHistorySchemaVersion. Throws HistoryError for a file of a newer program
// or of other tables.
void createOrMigrateSqliteSchema(SqliteDatabase& db);

// The version check of a reader, which creates and migrates nothing: the
// verdict on the file's schema_version (Invalid when it has no meta table).
SchemaCheck readSqliteSchema(SqliteDatabase& db, std::string* versionText = nullptr);

}  // namespace loom
