/*
 * Brings a server database to the current table layout before a run writes to it, whether it is
 * empty, older or already current. The stored version is first read without a lock; unless it is
 * current, an advisory lock, a transaction and a second reading follow, since another run may have
 * done the work meanwhile. Creation, the migration steps and the version row commit together, so a
 * failure leaves the layout as it was. The steps go in version order, each building on the tables
 * the one before it left.
 */
#include "history/server/server_schema.h"

#include <optional>
#include <vector>

#include "history/history_error.h"
#include "history/history_rules.h"
#include "history/server/copy_rows.h"
#include "history/server/pg_connection.h"
#include "history/server/server_views.h"

namespace loom {

namespace {

// Nothing when the database has no meta table: no tables of ours yet.
std::optional<std::string> versionText(PgConnection& db) {
  // to_regclass gives NULL for an unknown name, where a SELECT from a missing meta would fail and
  // abort the transaction that the second reading runs in.
  if (db.exec("SELECT to_regclass('meta') IS NOT NULL", "cannot read the tables").text(0, 0) !=
      "t") {
    return std::nullopt;
  }
  const PgResult r = db.exec("SELECT value FROM meta WHERE key = 'schema_version'",
                             "cannot read the schema version");
  // A meta table without a version row gives an empty text, not nothing: the caller then checks it
  // as a version and does not create the tables over it.
  return r.rows() > 0 ? std::string(r.text(0, 0)) : std::string();
}

// Rewrites every key and service longer than kLongestKey in its bounded
// form, adding up rows that meet, and keeps their full texts.
void boundStoredKeys(PgConnection& db) {
  struct Table {
    const char* name;
    const char* unit;
    const char* key;
    bool tbl;
  };
  const std::string what = "cannot migrate the tables";
  for (const Table t : {Table{"day_keys", "day", "key", true},
                        Table{"month_keys", "month", "key", true},
                        Table{"year_keys", "year", "key", true},
                        Table{"day_services", "day", "service", false}}) {
    // One column list serves the SELECT, the INSERT and the conflict target: router, day, tbl, key
    // for day_keys, but router, day, service for day_services.
    const std::string cols = std::string("router, ") + t.unit + (t.tbl ? ", tbl, " : ", ") + t.key;
    const PgResult rows = db.query("SELECT " + cols + ", bytes FROM " + t.name +
                                       " WHERE octet_length(" + t.key + ") > " +
                                       std::to_string(kLongestKey),
                                   {}, what, true);
    // With tbl the key is column 3 and its bytes column 4; without it they are columns 2 and 3.
    const int keyColumn = t.tbl ? 3 : 2;
    for (int i = 0; i < rows.rows(); ++i) {
      const std::string router(rows.bytes(i, 0)), unit(rows.bytes(i, 1));
      const std::string tbl =
          t.tbl ? std::to_string(static_cast<long>(rows.binaryNumber(i, 2))) : std::string();
      const std::string full(rows.bytes(i, keyColumn));
      const std::string bounded = boundedKey(full);
      const std::string bytes = numberText(rows.binaryNumber(i, keyColumn + 1));
      const std::string match = std::string("router = $1 AND ") + t.unit + " = $2 AND " +
                                (t.tbl ? "tbl = $3::integer AND " : "") + t.key +
                                (t.tbl ? " = $4" : " = $3");
      // The parameters are views of this round's strings, which have to outlive both queries
      // below.
      std::vector<PgParam> key = {{router}, {unit}};
      if (t.tbl) key.push_back({tbl, false});
      key.push_back({full});
      db.query(std::string("DELETE FROM ") + t.name + " WHERE " + match, key, what);
      // The DELETE's list becomes the INSERT's: the bounded key takes the place of the full one,
      // and the bytes follow as $5, or as $4 without tbl.
      key.back() = {bounded};
      key.push_back({bytes, false});
      const std::string n = std::to_string(key.size());
      db.query(std::string("INSERT INTO ") + t.name + " (" + cols + ", bytes) VALUES ($1, $2, " +
                   (t.tbl ? "$3::integer, $4, $5::float8" : "$3, $4::float8") +
                   ") ON CONFLICT (" + cols + ") DO UPDATE SET bytes = " + t.name +
                   ".bytes + excluded.bytes",
               key, what);
      const PgParam keep[] = {{bounded}, {full}};
      db.query("INSERT INTO long_keys (key, full_key) VALUES ($1, $2) ON CONFLICT DO NOTHING", keep,
               what);
    }
  }
}

// Version 1 to 2: days learn whether retention thinned them (a day of
// version 1 with bytes but no key rows can only be a thinned one), and
// over-long keys are bounded.
void migrateFrom1(PgConnection& db) {
  db.exec(
      "ALTER TABLE days ADD COLUMN thinned boolean NOT NULL DEFAULT false;"
      "UPDATE days d SET thinned = true WHERE bytes <> 0 AND NOT EXISTS (SELECT 1 FROM day_keys "
      "k WHERE k.router = d.router AND k.day = d.day);"
      "CREATE TABLE IF NOT EXISTS long_keys (key bytea PRIMARY KEY, full_key bytea NOT NULL)",
      "cannot migrate the tables");
  // Comes after the statements above because it fills long_keys, which a version 1 database may
  // lack.
  boundStoredKeys(db);
}

// Version 2 to 3: the host detail, which no stored day has.
void migrateFrom2(PgConnection& db) {
  db.exec("ALTER TABLE days ADD COLUMN host_detail boolean NOT NULL DEFAULT false",
          "cannot migrate the tables");
  db.exec(kServerHostTablesSql, "cannot migrate the tables");
}

}  // namespace

void createOrMigrateServerSchema(PgConnection& db) {
  if (const std::optional<std::string> version = versionText(db)) {
    const SchemaCheck check = checkSchemaVersion(*version);
    if (check.verdict == SchemaVerdict::Current) return;
    // An older version gets past this check and is migrated below, once the lock is held.
    throwUnlessWritable(check, *version, db.shown());
  }
  // A lock of the connection's own, taken before the transaction that
  // looks again: that transaction's first look sees every table another
  // run created and committed while this one waited.
  const std::string key = std::to_string(advisoryLockKey("loomtabulator history schema"));
  db.exec("SELECT pg_advisory_lock(" + key + ")", "cannot lock the tables");
  // PostgreSQL creates and alters tables within a transaction, so a failed step leaves no
  // half-made layout behind.
  db.exec("BEGIN", "cannot create the tables");
  const std::optional<std::string> version = versionText(db);
  if (!version) {
    db.exec(kServerHistorySchemaSql, "cannot create the tables");
    db.exec(kServerHostTablesSql, "cannot create the tables");
    db.exec(kServerHistoryViewsSql, "cannot create the tables");
    db.exec("INSERT INTO meta (key, value) VALUES ('schema_version', '" +
                std::to_string(kHistorySchemaVersion) + "')",
            "cannot create the tables");
  } else {
    const SchemaCheck check = checkSchemaVersion(*version);
    throwUnlessWritable(check, *version, db.shown());
    if (check.verdict == SchemaVerdict::Older) {
      if (check.version == 1) migrateFrom1(db);
      // Version 1 takes both steps, version 2 only this one.
      if (check.version <= 2) migrateFrom2(db);
      db.exec(kServerHistoryViewsSql, "cannot migrate the tables");
      db.exec("UPDATE meta SET value = '" + std::to_string(kHistorySchemaVersion) +
                  "' WHERE key = 'schema_version'",
              "cannot migrate the tables");
    }
  }
  // Also reached with nothing written, when another run finished the work during the wait for the
  // lock.
  db.exec("COMMIT", "cannot create the tables");
  // The lock belongs to the session, not the transaction, so COMMIT does not release it.
  db.exec("SELECT pg_advisory_unlock(" + key + ")", "cannot unlock the tables");
}

}  // namespace loom
