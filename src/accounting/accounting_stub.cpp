/*
 * Links the accounting phase as no-ops: the context stays untouched, and checkForHits never ends
 * the run.
 */
#include "accounting/accounting.h"

#include "run/context.h"

namespace loom {
void buildDotMaskBits(RunContext&) {}
void parseLogfile(RunContext&) {}
void checkForHits(RunContext&) {}
}  // namespace loom
