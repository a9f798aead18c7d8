#include "history/sqlite/sqlite_database.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>


namespace loom {

namespace {

std::string prefix(const std::string& path) { return "history database " + path + ": "; }

// Result codes behind which a failed system call stands, so that SQLite's
// recorded errno belongs to this failure and not to an earlier harmless one.
bool carriesErrno(int code) {
  switch (code & 0xFF) {
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_READONLY:
    case SQLITE_PERM:
      return true;
    default:
      return false;
  }
}

}  // namespace

// --- SqliteDatabase --------------------------------------------------------

SqliteDatabase::SqliteDatabase(const std::string& path, Mode mode,
                               std::chrono::milliseconds busyWait)
    : path_(path), busyWait_(busyWait) {
  // A device or a pipe is no database, and SQLite would put its journal
  // beside it ("/dev/null-journal"): refused before it is opened. A
  // symbolic link to a file is the file.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      throw HistoryError(prefix(path_) + "not a regular file", EINVAL);
    }
  } else if (errno != ENOENT || mode == Mode::Read) {
    const int e = errno;
    throw HistoryError(prefix(path_) + "cannot open: " + std::strerror(e), e);
  }
  openConnection(mode == Mode::Write ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE
                                     : SQLITE_OPEN_READONLY);
  try {
    // SQLite quietly opens a file it may not write read-only; a run that
    // is to write must say so now, not at its first insert.
    if (mode == Mode::Write && sqlite3_db_readonly(db_, "main") == 1) {
      throw HistoryError(prefix(path_) + "cannot open for writing: the file is read-only",
                         EACCES);
    }
    // A writer killed after some of its pages reached the file leaves a
    // journal that only a connection allowed to write can roll back. The
    // reader rolls it back when the file lets it, as a writer would.
    if (mode == Mode::Read && probe() == SQLITE_READONLY_ROLLBACK) {
      closeConnection();
      openConnection(SQLITE_OPEN_READWRITE);
      if (sqlite3_db_readonly(db_, "main") == 1) {
        throw HistoryError(prefix(path_) +
                               "an interrupted run left its journal; the next run that writes "
                               "the history, or a user allowed to write it, rolls it back",
                           EACCES);
      }
    }
    objectCount();
  } catch (...) {
    closeConnection();
    throw;
  }
}

void SqliteDatabase::openConnection(int flags) {
  // One connection is used by one thread at a time: SQLite's locking of
  // each call is not needed.
  const int rc = sqlite3_open_v2(path_.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    if (db_ == nullptr) throw HistoryError(prefix(path_) + "cannot open: out of memory", ENOMEM);
    try {
      fail("cannot open");
    } catch (...) {
      closeConnection();
      throw;
    }
  }
  sqlite3_extended_result_codes(db_, 1);
  setBusyWait(busyWait_);
}

void SqliteDatabase::closeConnection() {
  if (db_ != nullptr) sqlite3_close_v2(db_);
  db_ = nullptr;
}

int SqliteDatabase::probe(std::int64_t* objects) {
  std::int64_t n = 0;
  const int rc = sqlite3_exec(
      db_, "SELECT count(*) FROM sqlite_master",
      [](void* out, int, char** values, char**) {
        *static_cast<std::int64_t*>(out) = values[0] != nullptr ? std::atoll(values[0]) : 0;
        return 0;
      },
      &n, nullptr);
  if (objects != nullptr) *objects = n;
  return rc;
}

// Every statement is finalised by its owner first; close_v2 would only
// defer the close if one were not.
SqliteDatabase::~SqliteDatabase() { closeConnection(); }

void SqliteDatabase::setBusyWait(std::chrono::milliseconds wait) {
  busyWait_ = wait;
  const auto ms = wait.count() < 0 ? 0 : wait.count() > 0x7FFFFFFF ? 0x7FFFFFFF : wait.count();
  sqlite3_busy_timeout(db_, static_cast<int>(ms));
}

std::int64_t SqliteDatabase::objectCount() {
  // The first read of the file is where a file of other bytes shows, so
  // its failure is told as such.
  std::int64_t n = 0;
  const int rc = probe(&n);
  if ((rc & 0xFF) == SQLITE_NOTADB || (rc & 0xFF) == SQLITE_CORRUPT) {
    throw HistoryError(prefix(path_) + "not a history database: " + sqlite3_errmsg(db_));
  }
  check(rc, "cannot read");
  return n;
}

void SqliteDatabase::exec(std::string_view sql) {
  const std::string text(sql);
  check(sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr), "cannot run SQL");
}

std::int64_t SqliteDatabase::lastInsertId() const { return sqlite3_last_insert_rowid(db_); }

void SqliteDatabase::fail(std::string_view what) const {
  const int code = sqlite3_extended_errcode(db_);
  std::string message = prefix(path_) + std::string(what) + ": " + sqlite3_errmsg(db_);
  int sysErr = 0;
  if (carriesErrno(code)) sysErr = sqlite3_system_errno(db_);
  if ((code & 0xFF) == SQLITE_FULL && sysErr == 0) sysErr = ENOSPC;
  if ((code & 0xFF) == SQLITE_BUSY) {
    message += " (another process kept it longer than " + std::to_string(busyWait_.count()) +
               " ms)";
  } else if (sysErr != 0) {
    message += std::string(" (") + std::strerror(sysErr) + ")";
  }
  throw HistoryError(std::move(message), sysErr);
}

void SqliteDatabase::check(int code, std::string_view what) const {
  if (code != SQLITE_OK && code != SQLITE_ROW && code != SQLITE_DONE) fail(what);
}

// --- SqliteStatement -------------------------------------------------------

SqliteStatement::SqliteStatement(SqliteDatabase& db, std::string_view sql) : db_(&db) {
  db.check(sqlite3_prepare_v3(db.handle(), sql.data(), static_cast<int>(sql.size()),
                              SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr),
           "cannot prepare a statement");
}

SqliteStatement::~SqliteStatement() {
  if (stmt_ != nullptr) sqlite3_finalize(stmt_);
}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : db_(other.db_), stmt_(other.stmt_) {
  other.stmt_ = nullptr;
}

SqliteStatement& SqliteStatement::bind(int index, std::string_view text) {
  db_->check(sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                 SQLITE_UTF8),
             "cannot bind a value");
  return *this;
}

SqliteStatement& SqliteStatement::bindStatic(int index, std::string_view text) {
  // A null pointer would bind NULL, not the empty text.
  const char* bytes = text.data() != nullptr ? text.data() : "";
  db_->check(sqlite3_bind_text64(stmt_, index, bytes, text.size(), SQLITE_STATIC,
                                 SQLITE_UTF8),
             "cannot bind a value");
  return *this;
}

SqliteStatement& SqliteStatement::bindBlob(int index, std::string_view bytes) {
  // A null pointer would bind NULL, not the empty blob.
  const char* data = bytes.data() != nullptr ? bytes.data() : "";
  db_->check(sqlite3_bind_blob64(stmt_, index, data, bytes.size(), SQLITE_TRANSIENT),
             "cannot bind a value");
  return *this;
}

SqliteStatement& SqliteStatement::bind(int index, double value) {
  db_->check(sqlite3_bind_double(stmt_, index, value), "cannot bind a value");
  return *this;
}

SqliteStatement& SqliteStatement::bind(int index, std::int64_t value) {
  db_->check(sqlite3_bind_int64(stmt_, index, value), "cannot bind a value");
  return *this;
}

bool SqliteStatement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) {
    sqlite3_reset(stmt_);
    return false;
  }
  // The connection's error is the statement's until the reset.
  try {
    db_->fail(sqlite3_stmt_readonly(stmt_) ? "cannot read" : "cannot write");
  } catch (...) {
    sqlite3_reset(stmt_);
    throw;
  }
}

void SqliteStatement::run() {
  while (step()) {
  }
}

void SqliteStatement::reset() { sqlite3_reset(stmt_); }

std::string_view SqliteStatement::text(int column) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (p == nullptr) return {};
  return {p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))};
}

double SqliteStatement::real(int column) const { return sqlite3_column_double(stmt_, column); }

std::int64_t SqliteStatement::integer(int column) const {
  return sqlite3_column_int64(stmt_, column);
}

bool SqliteStatement::isNull(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

// --- SqliteTransaction -----------------------------------------------------

SqliteTransaction::SqliteTransaction(SqliteDatabase& db, Kind kind) : db_(db) {
  const int rc = sqlite3_exec(db.handle(), kind == Kind::Immediate ? "BEGIN IMMEDIATE" : "BEGIN",
                              nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    open_ = false;
    db.fail(kind == Kind::Immediate ? "cannot start writing" : "cannot start reading");
  }
}

SqliteTransaction::~SqliteTransaction() {
  // A failed statement may already have ended the transaction; ROLLBACK
  // then only fails, harmlessly.
  if (open_ && sqlite3_get_autocommit(db_.handle()) == 0) {
    sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

void SqliteTransaction::commit() {
  const int rc = sqlite3_exec(db_.handle(), "COMMIT", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) db_.fail("cannot commit");
  open_ = false;
}

}  // namespace loom
