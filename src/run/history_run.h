#pragma once
// The run's part in the history of runs: what it hands the database, and
// writing it once the documents stand.

#include <cstddef>
#include <vector>

#include "history/run_history.h"

namespace loom {

struct RunContext;

// The partners of one host and date as the history keeps them: the `keep`
// with the most bytes (equal bytes: the first by text) in the order given,
// and the bytes of all the others.
struct PartnerCut {
  std::vector<KeyBytes> kept;
  double others = 0;
};
// `partners` ascending by text.
PartnerCut cutPartners(std::vector<KeyBytes> partners, std::size_t keep);

// The run and the figures of every calendar date in which it matched
// records; records of other date texts are counted as undated. The date
// figures move out of the run's tables.
RunHistory runHistoryOf(RunContext& ctx);

// Writes the run's history when the options name a database. A database
// that cannot be written is told on standard error and in the run log, and
// the run ends with a non-zero status; the database stays as it was.
void writeHistory(RunContext& ctx);

}  // namespace loom
