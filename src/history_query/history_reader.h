#pragma once
// Read-only access to the history database, an SQLite file or a shared
// PostgreSQL database named by its connection URI: opened so that nothing
// can write through it, refused unless it holds the schema version this
// program reads, waiting a while for a run that is writing. Everything a
// reader reads, from its schema check to its last statement, is one read
// snapshot of the database: a run that writes meanwhile is either wholly
// in it or not at all (see HistoryReader). Every fault raises HistoryStop
// naming the database (a URI with its password masked).

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/sqlite/sqlite_database.h"
#include "history_query/period.h"

namespace loom {

class HistoryReader;
class PgConnection;
class PgResult;
class SqliteDatabase;
class SqliteStatement;

// A prepared statement of the reader; reset before each new use.
class ReaderStatement {
 public:
  ReaderStatement(HistoryReader& reader, const char* sql);
  ~ReaderStatement();
  ReaderStatement(const ReaderStatement&) = delete;
  ReaderStatement& operator=(const ReaderStatement&) = delete;

  // Parameters count from 1, as in the SQL text's ?1, ?2, ...
  ReaderStatement& bind(int index, std::string_view text);
  ReaderStatement& bind(int index, long value);
  // The statements are written with SQLite's parameters (?1, ?2, ...); on
  // a server they become $1, $2, ....
  // The next row; false at the end.
  bool step();
  // Back to the first row, keeping the parameters.
  void reset();

  // Columns count from 0. A text is valid until the next step or reset.
  std::string_view text(int column) const;
  double number(int column) const;
  long integer(int column) const;
  bool isNull(int column) const;

 private:
  HistoryReader& reader_;
  std::optional<SqliteStatement> file_;
  // On a server: the statement, its parameters (texts are sent as bytes,
  // numbers as text), and the rows of its last run.
  struct Server;
  std::unique_ptr<Server> server_;
};

// The snapshot lasts from the constructor to the destructor, so one
// reader serves one invocation of the tool. A server's is a transaction of
// REPEATABLE READ: a run writing meanwhile does not wait for it. A file is
// written in SQLite's rollback-journal mode (the writer sets no other), in
// which the snapshot is a read transaction holding the file's shared lock:
// a run that wants to commit (or to spill its page cache into the file)
// waits until the reader is destroyed, with its busy timeout
// (kFileWriterWait, 10 minutes); a reader that takes longer makes that
// run's history fail as "database is locked", nothing of it stored. While such a run waits, new readers wait
// for it in turn (up to kBusyTimeoutMs).
class HistoryReader {
 public:
  // Opens `path` (a file or a URI) read-only, starts the read snapshot and
  // checks the schema version.
  explicit HistoryReader(std::string path);
  ~HistoryReader();
  HistoryReader(const HistoryReader&) = delete;
  HistoryReader& operator=(const HistoryReader&) = delete;

  // The database's name as it may be shown (a URI's password masked).
  const std::string& path() const { return path_; }

  // Every router with a stored day, in byte order.
  std::vector<std::string> routers();
  // The first and last stored day of `router`; nothing when it has none.
  std::optional<DayRange> storedDays(std::string_view router);

  // The version of the database's tables (history_rules.h): the current
  // one, or an older one that a run of this release has not migrated yet.
  int schemaVersion() const { return schemaVersion_; }

 private:
  friend class ReaderStatement;
  void checkSchema();

  std::string path_;
  int schemaVersion_ = 0;
  std::unique_ptr<SqliteDatabase> file_;
  std::unique_ptr<PgConnection> server_;
  // The file's read transaction; ended (rolled back: it wrote nothing)
  // before the connection closes.
  std::optional<SqliteTransaction> fileSnapshot_;
};

}  // namespace loom
