#include "accounting/accounting.h"
#include "run/context.h"
#include "run/fatal.h"

namespace loom {

void checkForHits(RunContext& ctx) {
  if (ctx.counters.mindestensEiner) return;
  // The run log and standard error get differently worded texts.
  throw FatalStop("Sorry, but the logfile doesn't contain any accounting information\n",
                  std::string("Sorry but your logfile does not contain any accounting "
                              "information. Exiting.\n"),
                  ctx.accounting.logfileError);
}

}  // namespace loom
