#include "run/platform.h"

#include "run/date_text.h"

namespace loom {

Platform systemPlatform(NameLookup& names) {
  Platform p;
  p.dateCommand = runDateCommand;
  p.userCpuSeconds = processUserCpuSeconds;
  p.names = &names;
  return p;
}

}  // namespace loom
