#pragma once
// What writing a run asks of a store. The order and the decisions are the
// writer's (history_writer.cpp, with history_rules.h); a store only knows
// its connection, statements and schema. All calls between begin() and
// commit() are one transaction: on any HistoryError nothing of the run is
// kept.

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "history/run_diff.h"
#include "history/run_history.h"

namespace loom {

class HistoryStore {
 public:
  virtual ~HistoryStore() = default;

  // Creates the tables of a new store, migrates an older schema (each in a
  // transaction of its own, safe against other runs doing the same), then
  // opens the run's transaction, holding off other runs of `router`.
  virtual void begin(const std::string& router) = 0;
  // The stored days of `router` in `months` (YYYY-MM) that retention
  // thinned.
  virtual std::set<std::string> thinnedDays(const std::string& router,
                                            const std::vector<std::string>& months) = 0;
  // The runs row; `days` are the days the run replaces.
  virtual void insertRun(const RunHistory& run, const std::vector<std::string>& days) = 0;
  // The stored service and key rows of `day` of `router`; nothing when the
  // router has no such day.
  virtual std::optional<StoredDay> storedDay(const std::string& router,
                                             const std::string& day) = 0;
  // Replaces every day of `run` whole: the day, hour and host rows anew,
  // the service and key rows as `diff` (run_diff.h) says; then applies its
  // month and year changes: each written row gets its key's difference,
  // and a gone key's row goes when it came to 0 and no day (month) of its
  // period still has the key.
  virtual void replaceDays(const RunHistory& run, const RunDiff& diff) = 0;
  // The month sums of `months` made anew from their days, then the year
  // sums of `years` from their months.
  virtual void sumAnew(const std::string& router, const std::set<std::string>& months,
                       const std::set<std::string>& years) = 0;
  // The full texts of bounded keys (bounded, full); kept once each.
  virtual void keepLongKeys(const std::vector<std::pair<std::string, std::string>>& keys) = 0;
  // Retention: the key and hour rows of every day before `cutoff` dropped
  // and the day marked thinned, for every router (another router's only
  // where the store can do so without waiting for a run of it).
  virtual void thin(const std::string& ownRouter, const std::string& cutoff) = 0;
  virtual void commit() = 0;
};

}  // namespace loom
