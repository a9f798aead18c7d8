#include "history_query/history_reader.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "history/database_uri.h"
#include "history/history_database.h"
#include "history/pg_connection.h"
#include "history/schema.h"
#include "history_query/history_stop.h"
#include "history_query/iso_day.h"

namespace loom {

namespace {

// A run that writes the database holds its lock for one transaction; a
// reader waits that long rather than fail a cron job.
constexpr int kBusyTimeoutMs = 10000;

// "?1" -> "$1": the statements are written once, for both databases.
std::string serverSql(const char* sql) {
  std::string out;
  for (const char* p = sql; *p != '\0'; ++p) {
    out.push_back(*p == '?' && p[1] >= '0' && p[1] <= '9' ? '$' : *p);
  }
  return out;
}

}  // namespace

struct ReaderStatement::Server {
  std::string sql;
  std::vector<std::string> values;
  std::vector<bool> isNumber;
  PgResult rows;
  int row = -1;  // the current row; -1 before the first step
  bool ran = false;
};

HistoryReader::HistoryReader(std::string path) : path_(shownDatabaseName(path)) {
  if (isDatabaseUri(path)) {
    try {
      server_ = std::make_unique<PgConnection>(path);
      // One consistent view, and nothing written through this connection.
      server_->exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY",
                    "cannot read the history database");
    } catch (const HistoryError& e) {
      throw HistoryStop("Error: " + e.message + "\n", kHistoryFailure);
    }
    checkSchema();
    return;
  }
  // Read-only: a missing file is an error, never a new empty database.
  const int rc = sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr);
  if (rc != SQLITE_OK) {
    const int sysErr = db_ ? sqlite3_system_errno(db_) : 0;
    std::string reason = sysErr != 0 ? std::strerror(sysErr) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    db_ = nullptr;
    throw HistoryStop("Error: cannot open the history database " + path_ + ": " + reason + "\n",
                      sysErr != 0 ? sysErr : kHistoryFailure);
  }
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  try {
    checkSchema();
  } catch (...) {
    sqlite3_close(db_);
    throw;
  }
}

HistoryReader::~HistoryReader() { sqlite3_close(db_); }

void HistoryReader::fail(std::string_view what) {
  if (server_) {
    try {
      server_->fail(what);
    } catch (const HistoryError& e) {
      throw HistoryStop("Error: " + e.message + "\n", kHistoryFailure);
    }
  }
  const int code = sqlite3_errcode(db_);
  const int sysErr = sqlite3_system_errno(db_);
  std::string message = "Error: " + std::string(what) + " " + path_ + ": ";
  if (code == SQLITE_NOTADB) {
    message += "not a database";
  } else if (code == SQLITE_CANTOPEN && sysErr != 0) {
    message += std::strerror(sysErr);
  } else {
    message += sqlite3_errmsg(db_);
  }
  // Only a failed open or read of the file itself reports its errno.
  const bool fileFault = code == SQLITE_CANTOPEN || code == SQLITE_IOERR;
  throw HistoryStop(message + "\n", fileFault && sysErr != 0 ? sysErr : kHistoryFailure);
}

void HistoryReader::checkSchema() {
  // sqlite_master is readable in every SQLite file: a file that is none
  // fails here, before any table of ours is named. On a server: the
  // schema's tables as the connection's search path finds them.
  ReaderStatement tables(
      *this, server_
                 ? "SELECT count(*) FROM pg_catalog.pg_class c WHERE c.oid = to_regclass('meta')"
                 : "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'meta'");
  if (!tables.step() || tables.integer(0) == 0) {
    throw HistoryStop("Error: " + path_ + " is not a loomtabulator history database\n",
                      kHistoryFailure);
  }
  ReaderStatement version(*this, "SELECT value FROM meta WHERE key = 'schema_version'");
  if (!version.step()) {
    throw HistoryStop("Error: " + path_ + " is not a loomtabulator history database (no schema version)\n",
                      kHistoryFailure);
  }
  const std::string text(version.text(0));
  if (text != std::to_string(kHistorySchemaVersion)) {
    throw HistoryStop("Error: the history database " + path_ + " has schema version " + text +
                          "; this program reads version " +
                          std::to_string(kHistorySchemaVersion) +
                          ". A newer loomtabulator-history is needed.\n",
                      kHistoryFailure);
  }
}

std::vector<std::string> HistoryReader::routers() {
  std::vector<std::string> names;
  ReaderStatement st(*this, "SELECT DISTINCT router FROM days ORDER BY router");
  while (st.step()) names.emplace_back(st.text(0));
  return names;
}

std::optional<DayRange> HistoryReader::storedDays(std::string_view router) {
  // Two index probes on (router, day).
  ReaderStatement st(*this,
                      "SELECT (SELECT min(day) FROM days WHERE router = ?1),"
                      " (SELECT max(day) FROM days WHERE router = ?1)");
  st.bind(1, router);
  if (!st.step() || st.isNull(0)) return std::nullopt;
  const std::optional<long> first = parseDay(st.text(0));
  const std::optional<long> last = parseDay(st.text(1));
  if (!first || !last) {
    throw HistoryStop("Error: the history database " + path_ + " holds a day that is no date: " +
                          std::string(first ? st.text(1) : st.text(0)) + "\n",
                      kHistoryFailure);
  }
  return DayRange{*first, *last};
}

ReaderStatement::ReaderStatement(HistoryReader& reader, const char* sql) : reader_(reader) {
  if (reader.server_) {
    server_ = std::make_unique<Server>();
    server_->sql = serverSql(sql);
    return;
  }
  if (sqlite3_prepare_v3(reader.db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) !=
      SQLITE_OK) {
    reader.fail("cannot read the history database");
  }
}

ReaderStatement::~ReaderStatement() { sqlite3_finalize(stmt_); }

namespace {

void setParameter(std::vector<std::string>& values, std::vector<bool>& isNumber, int index,
                  std::string value, bool number) {
  const auto at = static_cast<std::size_t>(index - 1);
  if (values.size() <= at) {
    values.resize(at + 1);
    isNumber.resize(at + 1);
  }
  values[at] = std::move(value);
  isNumber[at] = number;
}

}  // namespace

ReaderStatement& ReaderStatement::bind(int index, std::string_view text) {
  if (server_) {
    setParameter(server_->values, server_->isNumber, index, std::string(text), false);
    return *this;
  }
  if (sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                        SQLITE_TRANSIENT) != SQLITE_OK) {
    reader_.fail("cannot read the history database");
  }
  return *this;
}

ReaderStatement& ReaderStatement::bind(int index, long value) {
  if (server_) {
    setParameter(server_->values, server_->isNumber, index, std::to_string(value), true);
    return *this;
  }
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) {
    reader_.fail("cannot read the history database");
  }
  return *this;
}

bool ReaderStatement::step() {
  if (server_) {
    Server& s = *server_;
    if (!s.ran) {
      std::vector<PgParam> params;
      for (std::size_t i = 0; i < s.values.size(); ++i) {
        params.push_back({s.values[i], !s.isNumber[i]});
      }
      try {
        // In binary form: no hex to undo, no number to parse.
        s.rows = reader_.server_->query(s.sql, params, "cannot read the history database", true);
      } catch (const HistoryError& e) {
        throw HistoryStop("Error: " + e.message + "\n", kHistoryFailure);
      }
      s.ran = true;
      s.row = -1;
    }
    if (++s.row < s.rows.rows()) return true;
    reset();
    return false;
  }
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  reader_.fail("cannot read the history database");
}

void ReaderStatement::reset() {
  if (server_) {
    server_->rows = PgResult();
    server_->ran = false;
    server_->row = -1;
    return;
  }
  sqlite3_reset(stmt_);
}

std::string_view ReaderStatement::text(int column) const {
  if (server_) return server_->rows.bytes(server_->row, column);
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (p == nullptr) return {};
  return {p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))};
}

double ReaderStatement::number(int column) const {
  if (server_) return server_->rows.binaryNumber(server_->row, column);
  return sqlite3_column_double(stmt_, column);
}

long ReaderStatement::integer(int column) const {
  if (server_) return static_cast<long>(server_->rows.binaryNumber(server_->row, column));
  return sqlite3_column_int64(stmt_, column);
}

bool ReaderStatement::isNull(int column) const {
  if (server_) return server_->rows.isNull(server_->row, column);
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

}  // namespace loom
