// The history database's connection: a new file gets the tables and its
// schema_version, a file of another kind or a newer version is refused
// untouched, and the read side opens without writing.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "history/sqlite/sqlite_database.h"
#include "history/sqlite/sqlite_schema.h"
#include "support/files.h"

namespace {

using loom::SqliteDatabase;
using loom::HistoryError;
using loomtest::readFile;
using loomtest::TempDir;
using loomtest::writeFile;
using Mode = loom::SqliteDatabase::Mode;

// Opens `path` as a writer (creating or migrating the tables) or a reader
// (checking their version) does.
void openStore(const std::string& path, Mode mode) {
  SqliteDatabase db(path, mode);
  if (mode == Mode::Write) {
    loom::SqliteTransaction tx(db);
    loom::createOrMigrateSqliteSchema(db);
    tx.commit();
    return;
  }
  std::string version;
  const loom::SchemaCheck check = loom::readSqliteSchema(db, &version);
  loom::throwUnlessWritable(check, version, path);
}

// The message of the HistoryError that opening `path` throws, or "" when it
// opens.
std::string openError(const std::string& path, Mode mode, int* sysErr = nullptr) {
  try {
    openStore(path, mode);
  } catch (const HistoryError& e) {
    if (sysErr != nullptr) *sysErr = e.systemError;
    return e.message;
  }
  return "";
}

std::int64_t count(SqliteDatabase& db, const std::string& sql) {
  auto st = db.prepare(sql);
  EXPECT_TRUE(st.step());
  const auto n = st.integer(0);
  st.reset();
  return n;
}

TEST(SqliteDatabase, NewFileGetsEveryTableAndTheSchemaVersion) {
  TempDir dir;
  const std::string path = dir.file("history.db");
  {
    openStore(path, Mode::Write);
    SqliteDatabase db(path, Mode::Read);
    EXPECT_EQ(count(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN "
                        "('meta','runs','days','day_hours','day_services','day_keys',"
                        "'month_keys','year_keys','long_keys')"),
              9);
  }
  // Opening it again, either way, adds nothing and reads the version.
  for (Mode mode : {Mode::Write, Mode::Read}) {
    openStore(path, mode);
    SqliteDatabase db(path, mode);
    EXPECT_EQ(count(db, "SELECT count(*) FROM meta"), 1);
    auto st = db.prepare("SELECT value FROM meta WHERE key = 'schema_version'");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.text(0), std::to_string(loom::kHistorySchemaVersion));
    st.reset();
  }
}

TEST(SqliteDatabase, EmptyFileIsTakenAsNewForWritingOnly) {
  TempDir dir;
  const std::string path = dir.file("history.db");
  writeFile(path, "");
  EXPECT_EQ(openError(path, Mode::Read),
            "history database " + path + ": not a history database: it has no valid schema_version");
  EXPECT_EQ(readFile(path), "");
  EXPECT_EQ(openError(path, Mode::Write), "");
  EXPECT_EQ(openError(path, Mode::Read), "");
}

TEST(SqliteDatabase, ReadOpenOfAMissingFileCreatesNothing) {
  TempDir dir;
  const std::string path = dir.file("history.db");
  int sysErr = 0;
  const std::string message = openError(path, Mode::Read, &sysErr);
  EXPECT_EQ(message.rfind("history database " + path + ": cannot open: ", 0), 0u) << message;
  EXPECT_EQ(sysErr, ENOENT);
  EXPECT_FALSE(loomtest::fileExists(path));
}

// Files that are no history of this program: each is refused with its
// reason and left byte for byte as it was.
TEST(SqliteDatabase, ForeignFilesAreRefusedAndLeftAsTheyWere) {
  struct Case {
    const char* name;
    const char* sql;            // run on a fresh SQLite file; nullptr: bytes below
    std::string bytes;          // the file's content when sql is nullptr
    const char* messageTail;    // after "history database PATH: "
  };
  std::string noise(8192, '\0');
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 7919 + 13) % 251);
  const Case cases[] = {
      {"random bytes", nullptr, noise, "not a history database: file is not a database"},
      {"text file", nullptr, "router,day,bytes\ngw1,2025-01-15,42\n",
       "not a history database: file is not a database"},
      {"other program's database", "CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (1);", "",
       "not a history database: it has no valid schema_version"},
      {"meta without version", "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);",
       "", "not a history database: it has no valid schema_version"},
      {"version not a number",
       "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
       "INSERT INTO meta VALUES ('schema_version', 'one');",
       "", "not a history database: it has no valid schema_version"},
      {"newer version",
       "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
       "INSERT INTO meta VALUES ('schema_version', '4');",
       "", "schema version 4 is newer than this program knows (3); a newer LOOMtabulator wrote it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.file("history.db");
    if (c.sql != nullptr) {
      sqlite3* raw = nullptr;
      ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
      ASSERT_EQ(sqlite3_exec(raw, c.sql, nullptr, nullptr, nullptr), SQLITE_OK);
      sqlite3_close(raw);
    } else {
      writeFile(path, c.bytes);
    }
    const std::string before = readFile(path);
    for (Mode mode : {Mode::Write, Mode::Read}) {
      EXPECT_EQ(openError(path, mode), "history database " + path + ": " + c.messageTail);
      EXPECT_EQ(readFile(path), before);
    }
  }
}

TEST(SqliteDatabase, MissingDirectoryIsToldWithItsErrno) {
  TempDir dir;
  const std::string path = dir.file("no/such/dir/history.db");
  int sysErr = 0;
  const std::string message = openError(path, Mode::Write, &sysErr);
  EXPECT_EQ(message, "history database " + path +
                         ": cannot open: unable to open database file (No such file or directory)");
  EXPECT_EQ(sysErr, ENOENT);
}

TEST(SqliteDatabase, StatementsBindStepAndReadBackAnyBytes) {
  TempDir dir;
  SqliteDatabase db(dir.file("history.db"), Mode::Write);
  db.exec("CREATE TABLE t (s TEXT, d REAL, i INTEGER)");
  auto insert = db.prepare("INSERT INTO t VALUES (?1, ?2, ?3)");
  const std::string withNul("a\0b\xff", 4);
  insert.bind(1, withNul).bind(2, 1.5).bind(3, std::int64_t{1} << 40).run();
  // The same statement again, rebound: prepared once, used for many rows.
  insert.bind(1, std::string_view("x")).bind(2, 2.0).bind(3, 7).run();
  // Bound without a copy: the bytes as they are, an empty text no NULL.
  const std::string kept("k\0y", 3);
  insert.bindStatic(1, kept).bind(2, 3.0).bind(3, 5).run();
  insert.bindStatic(1, std::string_view()).bind(2, 4.0).bind(3, 3).run();
  auto select = db.prepare("SELECT s, d, i FROM t ORDER BY i DESC");
  ASSERT_TRUE(select.step());
  EXPECT_EQ(select.text(0), withNul);
  EXPECT_EQ(select.real(1), 1.5);
  EXPECT_EQ(select.integer(2), std::int64_t{1} << 40);
  ASSERT_TRUE(select.step());
  EXPECT_EQ(select.text(0), "x");
  ASSERT_TRUE(select.step());
  EXPECT_EQ(select.text(0), kept);
  ASSERT_TRUE(select.step());
  EXPECT_FALSE(select.isNull(0));
  EXPECT_EQ(select.text(0), "");
  EXPECT_FALSE(select.step());
  // A failing statement throws with the file and SQLite's reason.
  try {
    db.exec("INSERT INTO nowhere VALUES (1)");
    FAIL() << "no error";
  } catch (const HistoryError& e) {
    EXPECT_EQ(e.message, "history database " + db.path() +
                             ": cannot run SQL: no such table: nowhere");
  }
}

TEST(SqliteDatabase, TransactionRollsBackUnlessCommitted) {
  TempDir dir;
  SqliteDatabase db(dir.file("history.db"), Mode::Write);
  db.exec("CREATE TABLE t (x INTEGER)");
  {
    loom::SqliteTransaction tx(db);
    db.exec("INSERT INTO t VALUES (1)");
  }
  EXPECT_EQ(count(db, "SELECT count(*) FROM t"), 0);
  {
    loom::SqliteTransaction tx(db);
    db.exec("INSERT INTO t VALUES (2)");
    tx.commit();
  }
  EXPECT_EQ(count(db, "SELECT count(*) FROM t"), 1);
}

TEST(SqliteDatabase, WriterWaitsOnlyAsLongAsItsBusyWait) {
  TempDir dir;
  const std::string path = dir.file("history.db");
  openStore(path, Mode::Write);
  SqliteDatabase holder(path, Mode::Write);
  loom::SqliteTransaction held(holder);
  SqliteDatabase second(path, Mode::Write, std::chrono::milliseconds(50));
  try {
    loom::SqliteTransaction tx(second);
    FAIL() << "no error";
  } catch (const HistoryError& e) {
    EXPECT_EQ(e.message, "history database " + path +
                             ": cannot start writing: database is locked (another process "
                             "kept it longer than 50 ms)");
  }
  // A reader still sees the last committed state meanwhile.
  SqliteDatabase reader(path, Mode::Read, std::chrono::milliseconds(50));
  EXPECT_EQ(count(reader, "SELECT count(*) FROM meta"), 1);
}

// A writer killed after its pages reached the file leaves a hot journal.
// The read side rolls it back when it may write the file, and otherwise
// says what happened rather than SQLite's "attempt to write".
TEST(SqliteDatabase, ReaderAfterAKilledWriter) {
  for (const bool mayWrite : {true, false}) {
    SCOPED_TRACE(mayWrite ? "file writable" : "file read-only");
    TempDir dir;
    const std::string path = dir.file("history.db");
    openStore(path, Mode::Write);
    const pid_t writer = fork();
    if (writer == 0) {
      sqlite3* raw = nullptr;
      sqlite3_open(path.c_str(), &raw);
      // A small cache: the pages go to the file long before the commit.
      sqlite3_exec(raw, "PRAGMA cache_size = 8; BEGIN IMMEDIATE;"
                        "CREATE TABLE scratch (x TEXT);"
                        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                        "WHERE i < 20000) INSERT INTO scratch SELECT printf('%0100d', i) FROM n;",
                   nullptr, nullptr, nullptr);
      _exit(9);
    }
    int status = 0;
    waitpid(writer, &status, 0);
    ASSERT_TRUE(loomtest::fileExists(path + "-journal"));
    if (mayWrite) {
      SqliteDatabase db(path, Mode::Read);
      EXPECT_EQ(count(db, "SELECT count(*) FROM sqlite_master WHERE name = 'scratch'"), 0);
      EXPECT_EQ(count(db, "SELECT count(*) FROM meta"), 1);
      continue;
    }
    chmod(dir.path().c_str(), 0755);
    chmod(path.c_str(), 0444);
    const pid_t reader = fork();
    if (reader == 0) {
      if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
      int sysErr = 0;
      const std::string message = openError(path, Mode::Read, &sysErr);
      _exit(message == "history database " + path +
                           ": an interrupted run left its journal; the next run that writes "
                           "the history, or a user allowed to write it, rolls it back" &&
                    sysErr == EACCES
                ? 0
                : 1);
    }
    waitpid(reader, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The next writer repairs it.
    chmod(path.c_str(), 0644);
    SqliteDatabase db(path, Mode::Write);
    EXPECT_EQ(count(db, "SELECT count(*) FROM sqlite_master WHERE name = 'scratch'"), 0);
  }
}

}  // namespace

namespace {

// A device, a directory or a pipe is no database: refused before SQLite
// opens it, so no journal appears beside it ("/dev/null-journal").
TEST(SqliteDatabase, OnlyARegularFileIsADatabase) {
  TempDir dir;
  const std::string fifo = dir.file("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string link = dir.file("null-link");
  ASSERT_EQ(symlink("/dev/null", link.c_str()), 0);
  for (const std::string& path : {std::string("/dev/null"), link, fifo, dir.path()}) {
    SCOPED_TRACE(path);
    for (Mode mode : {Mode::Write, Mode::Read}) {
      int sysErr = 0;
      EXPECT_EQ(openError(path, mode, &sysErr),
                "history database " + path + ": not a regular file");
      EXPECT_EQ(sysErr, EINVAL);
    }
    EXPECT_FALSE(loomtest::fileExists(path + "-journal"));
  }
  // A symbolic link to a file is the file.
  const std::string file = dir.file("history.db"), fileLink = dir.file("history-link.db");
  ASSERT_EQ(symlink(file.c_str(), fileLink.c_str()), 0);
  EXPECT_EQ(openError(fileLink, Mode::Write), "");
  EXPECT_TRUE(loomtest::fileExists(file));
}

}  // namespace
