#pragma once
// Writing one run into the history database.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "history/run_history.h"

namespace loom {

struct HistoryWriteResult {
  std::size_t days = 0;           // days replaced (or added)
  std::vector<std::string> kept;  // days the run brought but kept as stored
};

// How long a run waits for the file while another holds it: a reading
// holds its snapshot for a whole invocation (a year's site takes a minute),
// and a nightly run had better wait than lose its day; as long as a server
// run waits for another run of its router.
inline constexpr std::chrono::milliseconds kFileWriterWait = std::chrono::minutes(10);

// Writes `run` into the history database at `path`, an SQLite file
// (created when missing; see sqlite/sqlite_store.h) or a PostgreSQL
// connection URI (its tables created when missing; see
// server/server_store.h), as one transaction: the runs row; for the run's
// router every day of the run replaced whole (days, day_hours,
// day_services, day_keys), but for the thinned days planRun keeps; the
// month_keys and year_keys of every month and year the run touches made
// equal to the sums of their days again; and, with `keepDays` = N, the
// day_keys and day_hours of every router older than run.today minus N days
// dropped (retentionCutoff). Another writer of the file is waited for up to
// `busyWait`; on a server, another run of the same router up to
// kServerRouterWait. `insideTransaction`, when set, is called after all
// writes and before the commit (a hook for tests). On any failure nothing
// of the run is kept and HistoryError is thrown.
HistoryWriteResult writeRunHistory(const std::string& path, const RunHistory& run,
                                   std::optional<int> keepDays,
                                   std::chrono::milliseconds busyWait = kFileWriterWait,
                                   const std::function<void()>& insideTransaction = {});

}  // namespace loom
