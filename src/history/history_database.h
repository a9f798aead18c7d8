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

struct sqlite3;
struct sqlite3_stmt;

namespace loom {

struct HistoryError : std::exception {
  // "history database PATH: WHAT: REASON", no line end.
  std::string message;
  // errno of the failed system call behind the error, 0 when none is known.
  int systemError = 0;

  explicit HistoryError(std::string msg, int sysErr = 0)
      : message(std::move(msg)), systemError(sysErr) {}
  const char* what() const noexcept override { return message.c_str(); }
};

class HistoryDatabase;

// A prepared statement, reset for its next use by every run() and by
// rows() ending. Bind indexes start at 1 as in SQL ("?1"); column indexes
// start at 0.
class HistoryStatement {
 public:
  HistoryStatement(HistoryDatabase& db, std::string_view sql);
  ~HistoryStatement();
  HistoryStatement(HistoryStatement&& other) noexcept;
  HistoryStatement& operator=(HistoryStatement&&) = delete;
  HistoryStatement(const HistoryStatement&) = delete;
  HistoryStatement& operator=(const HistoryStatement&) = delete;

  // The text is copied by SQLite, so a temporary is fine.
  HistoryStatement& bind(int index, std::string_view text);
  // Binds without a copy: `text` must stay alive and unchanged for every
  // step until the index is bound again.
  HistoryStatement& bindStatic(int index, std::string_view text);
  HistoryStatement& bind(int index, double value);
  HistoryStatement& bind(int index, std::int64_t value);
  HistoryStatement& bind(int index, int value) { return bind(index, std::int64_t{value}); }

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
  HistoryDatabase* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

class HistoryDatabase {
 public:
  enum class Mode {
    // Opens the file for reading and writing, creating it and its tables
    // when it does not exist or is empty.
    Write,
    // Opens an existing file for reading only; creates nothing. (A journal
    // left by a killed writer is rolled back first when the file may be
    // written, as any connection that may write does.)
    Read,
  };

  // Opens `path` and checks that it is a history database this program
  // understands: its schema_version is not newer than kHistorySchemaVersion.
  // A busy database is waited for up to `busyWait` per statement.
  HistoryDatabase(const std::string& path, Mode mode,
                  std::chrono::milliseconds busyWait = std::chrono::seconds(10));
  ~HistoryDatabase();
  HistoryDatabase(const HistoryDatabase&) = delete;
  HistoryDatabase& operator=(const HistoryDatabase&) = delete;

  void setBusyWait(std::chrono::milliseconds wait);
  // Runs statements without parameters and results (";"-separated).
  void exec(std::string_view sql);
  HistoryStatement prepare(std::string_view sql) { return HistoryStatement(*this, sql); }
  std::int64_t lastInsertId() const;

  const std::string& path() const { return path_; }
  // The schema_version of the file (kHistorySchemaVersion or older).
  int schemaVersion() const { return schemaVersion_; }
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
  void createOrCheckSchema(Mode mode);

  std::string path_;
  sqlite3* db_ = nullptr;
  std::chrono::milliseconds busyWait_;
  int schemaVersion_ = 0;
};

// A transaction that rolls back unless commit() was called. Immediate
// takes the write lock at once (waiting up to the busy wait), so that a
// writer fails before doing any work rather than at its first write;
// Deferred suits a reader that wants one consistent view.
class HistoryTransaction {
 public:
  enum class Kind { Immediate, Deferred };
  explicit HistoryTransaction(HistoryDatabase& db, Kind kind = Kind::Immediate);
  ~HistoryTransaction();
  HistoryTransaction(const HistoryTransaction&) = delete;
  HistoryTransaction& operator=(const HistoryTransaction&) = delete;
  void commit();

 private:
  HistoryDatabase& db_;
  bool open_ = true;
};

}  // namespace loom
