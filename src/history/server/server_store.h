#pragma once
// The history in a shared PostgreSQL database: the tables of the SQLite
// file with the server's types (server_schema.h), the rows sent by COPY in
// the binary format (copy_rows.h); a replaced day's stored rows are read
// and set beside the run's in the program, which sends only what differs
// and sums the months and years by the difference. Many routers' runs write at once;
// runs of one router take turns (an advisory lock per router held for the
// run's transaction).

#include <chrono>
#include <memory>
#include <string>

#include "history/history_store.h"

namespace loom {

class PgConnection;

// How long a run waits for another run of the same router (which holds
// the router's lock for its whole transaction) before it gives up.
inline constexpr std::chrono::milliseconds kServerRouterWait = std::chrono::minutes(10);

class ServerStore : public HistoryStore {
 public:
  // Connects with the URI.
  ServerStore(const std::string& uri, std::chrono::milliseconds routerWait);
  ~ServerStore() override;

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
  std::unique_ptr<PgConnection> db_;
  std::chrono::milliseconds routerWait_;
  std::int64_t runId_ = 0;
};

}  // namespace loom
