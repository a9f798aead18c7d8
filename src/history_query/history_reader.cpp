#include "history_query/history_reader.h"

#include <chrono>
#include <vector>

#include "history/database_uri.h"
#include "history/history_rules.h"
#include "history/sqlite/sqlite_database.h"
#include "history/server/pg_connection.h"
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

namespace {

// The stop for a store's failure: a file's carries the system error
// behind it; a server's is no fault of a file of this machine, its status
// the history's own.
HistoryStop stopOf(const HistoryError& e, bool server = false) {
  return HistoryStop("Error: " + e.message + "\n",
                     !server && e.systemError != 0 ? e.systemError : kHistoryFailure);
}

}  // namespace

HistoryReader::HistoryReader(std::string path) : path_(shownDatabaseName(path)) {
  try {
    // The read snapshot of either store: one transaction for every
    // statement of this reader, nothing written through it.
    if (isDatabaseUri(path)) {
      server_ = std::make_unique<PgConnection>(path);
      server_->exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY",
                    "cannot read the history database");
    } else {
      // Read-only: a missing file is an error, never a new empty database.
      file_ = std::make_unique<SqliteDatabase>(path, SqliteDatabase::Mode::Read,
                                               std::chrono::milliseconds(kBusyTimeoutMs));
      // Deferred: the shared lock is taken by the first read (waiting for
      // a committing run up to the busy timeout) and kept to the end.
      fileSnapshot_.emplace(*file_, SqliteTransaction::Kind::Deferred);
    }
  } catch (const HistoryError& e) {
    throw stopOf(e, isDatabaseUri(path));
  }
  checkSchema();
}

HistoryReader::~HistoryReader() = default;

void HistoryReader::checkSchema() {
  // On a server: the schema's tables as the connection's search path
  // finds them; in a file, sqlite_master.
  std::string version;
  {
    ReaderStatement tables(
        *this, server_
                   ? "SELECT count(*) FROM pg_catalog.pg_class c WHERE c.oid = to_regclass('meta')"
                   : "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'meta'");
    if (!tables.step() || tables.integer(0) == 0) {
      throw HistoryStop("Error: " + path_ + " is not a loomtabulator history database\n",
                        kHistoryFailure);
    }
  }
  {
    ReaderStatement read(*this, "SELECT value FROM meta WHERE key = 'schema_version'");
    if (read.step()) version = std::string(read.text(0));
  }
  const SchemaCheck check = checkSchemaVersion(version);
  switch (check.verdict) {
    case SchemaVerdict::Current:
    case SchemaVerdict::Older:
      schemaVersion_ = check.version;
      return;
    case SchemaVerdict::Newer:
      throw HistoryStop("Error: the history database " + path_ + " has schema version " +
                            version + "; this program reads versions up to " +
                            std::to_string(kHistorySchemaVersion) +
                            ". A newer loomtabulator-history is needed.\n",
                        kHistoryFailure);
    case SchemaVerdict::Invalid:
      break;
  }
  throw HistoryStop("Error: " + path_ +
                        " is not a loomtabulator history database (no schema version)\n",
                    kHistoryFailure);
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
  try {
    file_.emplace(reader.file_->prepare(sql));
  } catch (const HistoryError& e) {
    throw stopOf(e);
  }
}

ReaderStatement::~ReaderStatement() = default;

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
  try {
    file_->bind(index, text);
  } catch (const HistoryError& e) {
    throw stopOf(e);
  }
  return *this;
}

ReaderStatement& ReaderStatement::bind(int index, long value) {
  if (server_) {
    setParameter(server_->values, server_->isNumber, index, std::to_string(value), true);
    return *this;
  }
  try {
    file_->bind(index, static_cast<std::int64_t>(value));
  } catch (const HistoryError& e) {
    throw stopOf(e);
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
        throw stopOf(e, true);
      }
      s.ran = true;
      s.row = -1;
    }
    if (++s.row < s.rows.rows()) return true;
    reset();
    return false;
  }
  try {
    return file_->step();
  } catch (const HistoryError& e) {
    throw stopOf(e);
  }
}

void ReaderStatement::reset() {
  if (server_) {
    server_->rows = PgResult();
    server_->ran = false;
    server_->row = -1;
    return;
  }
  file_->reset();
}

std::string_view ReaderStatement::text(int column) const {
  if (server_) return server_->rows.bytes(server_->row, column);
  return file_->text(column);
}

double ReaderStatement::number(int column) const {
  if (server_) return server_->rows.binaryNumber(server_->row, column);
  return file_->real(column);
}

long ReaderStatement::integer(int column) const {
  if (server_) return static_cast<long>(server_->rows.binaryNumber(server_->row, column));
  return static_cast<long>(file_->integer(column));
}

bool ReaderStatement::isNull(int column) const {
  if (server_) return server_->rows.isNull(server_->row, column);
  return file_->isNull(column);
}

}  // namespace loom
