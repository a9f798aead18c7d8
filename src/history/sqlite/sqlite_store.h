#pragma once
// The history in an SQLite file: one file, one writer at a time (the run's
// transaction takes the file's write lock at once), read by any number of
// readers meanwhile.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "history/history_store.h"
#include "history/sqlite/sqlite_database.h"

namespace loom {

class SqliteStore : public HistoryStore {
 public:
  // Opens (or creates) the file; another writer is waited for up to
  // `busyWait`.
  SqliteStore(const std::string& path, std::chrono::milliseconds busyWait);
  ~SqliteStore() override;

  void begin(const std::string& router) override;
  std::set<std::string> thinnedDays(const std::string& router,
                                    const std::vector<std::string>& months) override;
  void insertRun(const RunHistory& run, const std::vector<std::string>& days) override;
  std::optional<StoredDay> storedDay(const std::string& router, const std::string& day) override;
  void replaceDays(const RunHistory& run, const RunDiff& diff) override;
  void sumAnew(const std::string& router, const std::set<std::string>& months,
               const std::set<std::string>& years) override;
  void keepLongKeys(const std::vector<std::pair<std::string, std::string>>& keys) override;
  void thin(const std::string& ownRouter, const std::string& cutoff) override;
  void commit() override;

 private:
  struct StoredDayStatements {
    SqliteStatement day, services, keys;
  };

  SqliteDatabase db_;
  std::optional<SqliteTransaction> transaction_;
  std::optional<StoredDayStatements> storedDayStatements_;
  std::int64_t runId_ = 0;
};

}  // namespace loom
