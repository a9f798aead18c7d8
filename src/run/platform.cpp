/*
 * Ties a run to the live process; names is stored by address and must outlive the Platform.
 */
#include "run/platform.h"

#include <unistd.h>

#include "run/date_text.h"

namespace loom {

Platform systemPlatform(NameLookup& names) {
  Platform p;
  p.dateCommand = runDateCommand;
  p.userCpuSeconds = processUserCpuSeconds;
  p.names = &names;
  p.stderrIsTerminal = ::isatty(2) == 1;
  return p;
}

}  // namespace loom
