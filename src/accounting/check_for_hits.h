#pragma once
// The stop of a run in which no record passed the filters.

#include "accounting/accounting_state.h"

namespace loom {

// Ends the run (FatalStop) when no record passed the filters; the stop
// carries the errno of a log that could not be opened or read.
void checkForHits(const AccountingCounters& counters, int logfileError);

}  // namespace loom
