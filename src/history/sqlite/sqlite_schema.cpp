/*
 * Creates the history tables in an empty database, or raises older tables to the current version
 * one step at a time. The stored version is read and judged before anything is altered, and the
 * new number is written only after the last step. The steps open no transaction of their own, so a
 * failure halfway is undone only by the caller's. Readers use the same version check without the
 * creating and migrating.
 */
#include "history/sqlite/sqlite_schema.h"

#include "history/sqlite/sqlite_database.h"

namespace loom {

namespace {

// Rewrites every key and service longer than kLongestKey in its bounded
// form (a file of version 1 took them whole), adding up rows that meet,
// and keeps their full texts.
void boundStoredKeys(SqliteDatabase& db) {
  // One long key can occur on many days and in several tables; its first full text is kept and
  // later ones are ignored.
  SqliteStatement keep = db.prepare(
      "INSERT INTO long_keys (key, full_key) VALUES (?1, ?2) ON CONFLICT DO NOTHING");
  struct Table {
    const char* name;
    const char* unit;  // the period column
    const char* key;
    bool tbl;
  };
  for (const Table t : {Table{"day_keys", "day", "key", true},
                        Table{"month_keys", "month", "key", true},
                        Table{"year_keys", "year", "key", true},
                        Table{"day_services", "day", "service", false}}) {
    const std::string cols = std::string("router, ") + t.unit + (t.tbl ? ", tbl, " : ", ") + t.key;
    // Zero-based column of the key, so its parameter is keyIndex + 1 and that of the bytes
    // keyIndex + 2: 4 and 5 with a tbl column, 3 and 4 without.
    const int keyIndex = t.tbl ? 3 : 2;
    std::vector<std::vector<std::string>> rows;
    std::vector<double> bytes;
    // The cast makes length() count bytes; on text it counts characters, and ten two-byte
    // characters would pass for 10 instead of 20. All rows are read into memory first, because the
    // loop below deletes from and inserts into the same table.
    SqliteStatement read = db.prepare("SELECT " + cols + ", bytes FROM " + t.name +
                                      " WHERE length(CAST(" + t.key + " AS BLOB)) > " +
                                      std::to_string(kLongestKey));
    while (read.step()) {
      std::vector<std::string> row;
      for (int c = 0; c <= keyIndex; ++c) row.emplace_back(read.text(c));
      rows.push_back(std::move(row));
      bytes.push_back(read.real(keyIndex + 1));
    }
    const std::string match = std::string("router = ?1 AND ") + t.unit + " = ?2 AND " +
                              (t.tbl ? "tbl = ?3 AND " : "") + t.key + " = ?" +
                              std::to_string(keyIndex + 1);
    SqliteStatement drop = db.prepare(std::string("DELETE FROM ") + t.name + " WHERE " + match);
    SqliteStatement add = db.prepare(
        std::string("INSERT INTO ") + t.name + " (" + cols + ", bytes) VALUES (?1, ?2, " +
        (t.tbl ? "?3, ?4, ?5" : "?3, ?4") +
        ") ON CONFLICT DO UPDATE SET bytes = bytes + excluded.bytes");
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const std::vector<std::string>& row = rows[i];
      // The table kind is bound as text here, and the column's integer affinity makes "2" match 2.
      for (int c = 0; c <= keyIndex; ++c) drop.bind(c + 1, row[static_cast<std::size_t>(c)]);
      drop.run();
      const std::string& full = row[static_cast<std::size_t>(keyIndex)];
      const std::string bounded = boundedKey(full);
      for (int c = 0; c < keyIndex; ++c) add.bind(c + 1, row[static_cast<std::size_t>(c)]);
      // Replaces the text the loop has just bound to parameter 3 with the integer.
      if (t.tbl) add.bind(3, static_cast<std::int64_t>(std::stoll(row[2])));
      // Two long keys of one day with 100 and 50 bytes that are bounded alike end as one row of
      // 150.
      add.bind(keyIndex + 1, bounded).bind(keyIndex + 2, bytes[i]).run();
      keep.bind(1, bounded).bind(2, full).run();
    }
  }
}

// Version 1 to 2: days learn whether retention thinned them. A day of
// version 1 with bytes but without key rows can only be one that
// retention thinned (every byte of a day is some key's).
void migrateFrom1(SqliteDatabase& db) {
  db.exec(
      "ALTER TABLE days ADD COLUMN thinned INTEGER NOT NULL DEFAULT 0;"
      "UPDATE days SET thinned = 1 WHERE bytes <> 0 AND NOT EXISTS (SELECT 1 FROM day_keys k "
      "WHERE k.router = days.router AND k.day = days.day);"
      "CREATE TABLE IF NOT EXISTS long_keys (key TEXT PRIMARY KEY, full_key TEXT NOT NULL) "
      "WITHOUT ROWID;");
  // Must follow the creation of long_keys, into which it prepares an insert.
  boundStoredKeys(db);
}

// Version 2 to 3: the host detail. The days stored so far have none.
void migrateFrom2(SqliteDatabase& db) {
  db.exec("ALTER TABLE days ADD COLUMN host_detail INTEGER NOT NULL DEFAULT 0");
  db.exec(kHostTablesSql);
}

std::string readVersionText(SqliteDatabase& db) {
  SqliteStatement hasMeta = db.prepare(
      "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'meta'");
  // Without a meta table the SELECT below could not be prepared; the empty text stands for "no
  // version" and goes to the version check like any other.
  if (!hasMeta.step() || hasMeta.integer(0) == 0) return {};
  hasMeta.reset();
  SqliteStatement read = db.prepare("SELECT value FROM meta WHERE key = 'schema_version'");
  std::string version;
  if (read.step()) version = std::string(read.text(0));
  read.reset();
  return version;
}

}  // namespace

void createOrMigrateSqliteSchema(SqliteDatabase& db) {
  if (db.objectCount() == 0) {
    db.exec(kHistorySchemaSql);
    db.exec(kHostTablesSql);
    db.prepare("INSERT INTO meta (key, value) VALUES ('schema_version', ?1)")
        .bind(1, std::to_string(kHistorySchemaVersion))
        .run();
    return;
  }
  const std::string version = readVersionText(db);
  const SchemaCheck check = checkSchemaVersion(version);
  throwUnlessWritable(check, version, db.path());
  if (check.verdict != SchemaVerdict::Older) return;
  // Version 1 passes through both steps, version 2 only through the second, so each step can count
  // on the tables its predecessor left.
  if (check.version == 1) migrateFrom1(db);
  if (check.version <= 2) migrateFrom2(db);
  db.prepare("UPDATE meta SET value = ?1 WHERE key = 'schema_version'")
      .bind(1, std::to_string(kHistorySchemaVersion))
      .run();
}

SchemaCheck readSqliteSchema(SqliteDatabase& db, std::string* versionText) {
  const std::string version = readVersionText(db);
  // Filled in whatever the verdict, so the caller also has the text of a version that is refused.
  if (versionText != nullptr) *versionText = version;
  return checkSchemaVersion(version);
}

}  // namespace loom
