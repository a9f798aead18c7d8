#pragma once
// The run's part in the history of runs: what it hands the database, and
// writing it once the documents stand.

#include "history/run_history.h"

namespace loom {

struct RunContext;

// The run and the figures of every calendar date in which it matched
// records; records of other date texts are counted as undated. The date
// figures move out of the run's tables, each host's partners as the
// accounting cut them (HISTORY_PARTNERS).
RunHistory runHistoryOf(RunContext& ctx);

// Writes the run's history when the options name a database. A database
// that cannot be written is told on standard error and in the run log, and
// the run ends with a non-zero status; the database stays as it was.
void writeHistory(RunContext& ctx);

}  // namespace loom
