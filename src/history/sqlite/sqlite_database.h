#pragma once
// A thin owner of one SQLite connection to the history database, with its
// prepared statements and transactions, for the run that writes it and the
// tool that reads it. Every failure is one HistoryError naming the file.

#include <chrono>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "history/history_error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace loom {

class SqliteDatabase;

// A prepared statement, reset for its next use by every run() and by
// rows() ending. Bind indexes start at 1 as in SQL ("?1"); column indexes
// start at 0.
class SqliteStatement {
 public:
  SqliteStatement(SqliteDatabase& db, std::string_view sql);
  ~SqliteStatement();
  SqliteStatement(SqliteStatement&& other) noexcept;
  SqliteStatement& operator=(SqliteStatement&&) = delete;
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  // The text is copied by SQLite, so a temporary is fine.
  SqliteStatement& bind(int index, std::string_view text);
  // Binds without a copy: `text` must stay alive and unchanged for every
  // step until the index is bound again.
  SqliteStatement& bindStatic(int index, std::string_view text);
  // Bytes of any value, stored as a blob; copied like a text.
  SqliteStatement& bindBlob(int index, std::string_view bytes);
  SqliteStatement& bind(int index, double value);
  SqliteStatement& bind(int index, std::int64_t value);
  SqliteStatement& bind(int index, int value) { return bind(index, std::int64_t{value}); }

  // One step: true when a row is ready to read, false when the statement
  // is done (then it is reset, keeping its bindings).
  bool step();
  // Steps to the end, ignoring rows, and resets.
  void run();
  // Resets early (for a loop left before step() returned false).
  void reset();

  std::string_view text(int column) const;  // empty for NULL
  double real(int column) const;
  std::int64_t integer(int column) const;
  bool isNull(int column) const;

  sqlite3_stmt* handle() const { return stmt_; }

 private:
  SqliteDatabase* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

class SqliteDatabase {
 public:
  enum class Mode {
    // Opens the file for reading and writing, creating it when it does
    // not exist (its tables are the store's: sqlite_schema.h).
    Write,
    // Opens an existing file for reading only; creates nothing. (A journal
    // left by a killed writer is rolled back first when the file may be
    // written, as any connection that may write does.)
    Read,
  };

  // Opens `path`, which must be a regular file (or, to write, one to
  // create), and reads it once, so that a file that is no database fails
  // here ("not a history database"). A busy database is waited for up to
  // `busyWait` per statement.
  SqliteDatabase(const std::string& path, Mode mode,
                  std::chrono::milliseconds busyWait = std::chrono::seconds(10));
  ~SqliteDatabase();
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  void setBusyWait(std::chrono::milliseconds wait);
  // Runs statements without parameters and results (";"-separated).
  void exec(std::string_view sql);
  SqliteStatement prepare(std::string_view sql) { return SqliteStatement(*this, sql); }
  std::int64_t lastInsertId() const;

  const std::string& path() const { return path_; }
  // The number of tables, indexes and views the file holds.
  std::int64_t objectCount();
  sqlite3* handle() const { return db_; }

  // Throws the HistoryError of the connection's last failure: "history
  // database PATH: WHAT: <SQLite's message>", with the errno SQLite saw.
  [[noreturn]] void fail(std::string_view what) const;
  // Throws when `code` is no success (SQLITE_OK, SQLITE_ROW, SQLITE_DONE).
  void check(int code, std::string_view what) const;

 private:
  void openConnection(int flags);
  void closeConnection();
  // The first read of the file: SQLite's result code.
  int probe(std::int64_t* objects = nullptr);

  std::string path_;
  sqlite3* db_ = nullptr;
  std::chrono::milliseconds busyWait_;
};

// A transaction that rolls back unless commit() was called. Immediate
// takes the write lock at once (waiting up to the busy wait), so that a
// writer fails before doing any work rather than at its first write;
// Deferred suits a reader that wants one consistent view.
class SqliteTransaction {
 public:
  enum class Kind { Immediate, Deferred };
  explicit SqliteTransaction(SqliteDatabase& db, Kind kind = Kind::Immediate);
  ~SqliteTransaction();
  SqliteTransaction(const SqliteTransaction&) = delete;
  SqliteTransaction& operator=(const SqliteTransaction&) = delete;
  void commit();

 private:
  SqliteDatabase& db_;
  bool open_ = true;
};

}  // namespace loom
