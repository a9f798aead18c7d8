#include "accounting/check_for_hits.h"
#include "output/fatal.h"

namespace loom {

void checkForHits(const AccountingCounters& counters, int logfileError) {
  if (counters.mindestensEiner) return;
  // The run log and standard error get differently worded texts.
  throw FatalStop("Sorry, but the logfile doesn't contain any accounting information\n",
                  std::string("Sorry but your logfile does not contain any accounting "
                              "information. Exiting.\n"),
                  logfileError);
}

}  // namespace loom
