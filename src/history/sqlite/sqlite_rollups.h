#pragma once
// Keeping month_keys and year_keys equal to the sums of their days while a
// run replaces days: the run's month and year changes (run_diff.h) applied,
// or, where the run brings a month's thinned days, its months summed anew.

#include <set>
#include <string>

#include "history/run_diff.h"
#include "history/sqlite/sqlite_database.h"

namespace loom {

// After the run's days are written: each written row of `diff`'s months
// and years gets its key's difference (a new row its bytes), then the gone
// keys' rows that came to 0 and that no day (month) of their period still
// has are dropped; the months first, then the years.
void applyRollupChanges(SqliteDatabase& db, const std::string& router, const RunDiff& diff);

// The month sums of `months` made anew from day_keys, then the year sums
// of `years` from month_keys.
void sumMonthsAnew(SqliteDatabase& db, const std::string& router,
                   const std::set<std::string>& months, const std::set<std::string>& years);

}  // namespace loom
