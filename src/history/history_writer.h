#pragma once
// Writing one run into the history database.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "history/run_history.h"

namespace loom {

// Writes `run` into the history database at `path`, an SQLite file
// (created when missing) or a PostgreSQL connection URI (its tables created
// when missing; see server_history_writer.h), as one transaction: the runs
// row; for the run's router every day of the run replaced whole (days,
// day_hours, day_services, day_keys); the month_keys and year_keys of every
// month and year the run touches made equal to the sums of their days
// again; and, with `keepDays` = N (a negative N counts as 0), the day_keys
// and day_hours of every router older than run.today minus N days dropped.
// Another writer of the file is waited for up to `busyWait`; on a server,
// another run of the same router up to kServerRouterWait.
// `insideTransaction`, when set, is called after all writes and before the
// commit (a hook for tests). On any failure nothing of the run is kept and
// HistoryError is thrown. Returns the number of days written.
std::size_t writeRunHistory(const std::string& path, const RunHistory& run,
                            std::optional<int> keepDays,
                            std::chrono::milliseconds busyWait = std::chrono::seconds(10),
                            const std::function<void()>& insideTransaction = {});

}  // namespace loom
