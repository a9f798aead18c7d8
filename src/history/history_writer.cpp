/*
 * Writes one run as a single transaction into whichever store the path selects. The run is checked
 * and the cutoff worked out before a store is opened. From begin() on, the plan made from the
 * stored thinned days settles which days are written, and the diff settles which sums change.
 * Nothing of the run is kept unless commit() is reached.
 */
#include "history/history_writer.h"

#include <memory>

#include "history/database_uri.h"
#include "history/history_rules.h"
#include "history/run_diff.h"
#include "history/server/server_store.h"
#include "history/sqlite/sqlite_store.h"

namespace loom {

HistoryWriteResult writeRunHistory(const std::string& path, const RunHistory& run,
                                   std::optional<int> keepDays,
                                   std::chrono::milliseconds busyWait,
                                   const std::function<void()>& insideTransaction) {
  const std::string shown = shownDatabaseName(path);
  checkRun(run, keepDays.has_value(), shown);
  std::optional<std::string> cutoff;
  if (keepDays) cutoff = retentionCutoff(run.today, *keepDays);

  std::unique_ptr<HistoryStore> store;
  if (isDatabaseUri(path)) {
    store = std::make_unique<ServerStore>(path, kServerRouterWait);
  } else {
    store = std::make_unique<SqliteStore>(path, busyWait);
  }
  store->begin(run.router);

  const RunPlan plan = planRun(run, store->thinnedDays(run.router, monthsOf(run)));
  const StoredRun stored = storedRun(run, plan);
  const RunHistory& written = stored.run();
  std::vector<std::string> days;
  for (const DayHistory& day : written.days) days.push_back(day.day);

  store->insertRun(written, days);
  if (!stored.longKeys.empty()) store->keepLongKeys(stored.longKeys);
  if (!written.days.empty()) {
    // The run's change, worked out once; the store only applies it.
    const RunDiff diff = diffRun(
        written, [&](const std::string& day) { return store->storedDay(run.router, day); },
        plan.monthsAnew);
    store->replaceDays(written, diff);
  }
  // Follows replaceDays, since these sums are made from the stored days, which must already hold
  // the run's rows.
  if (!plan.monthsAnew.empty()) store->sumAnew(run.router, plan.monthsAnew, plan.yearsAnew);
  // Thinning comes last: a run may bring a day older than the cutoff, and its keys must enter the
  // sums before its key rows are dropped.
  if (cutoff) store->thin(run.router, *cutoff);

  if (insideTransaction) insideTransaction();
  store->commit();
  return {written.days.size(), plan.kept};
}

}  // namespace loom
