// loomtabulator: IP accounting reports from a router's syslog.
#include <malloc.h>

#include <iostream>
#include <string>
#include <vector>

#include "run/context.h"
#include "run/driver.h"
#include "run/platform.h"
#include "output/output_files.h"
#include "output/sink.h"

// The test build of the program writes its run log elsewhere; nothing else
// differs.
#ifndef LOOM_RUN_LOG_PATH
#define LOOM_RUN_LOG_PATH loom::kRunLogPath
#endif

int main(int argc, char** argv) {
  // Before anything is opened: with standard output closed, the run log
  // would get descriptor 1 and a report on "-" would land in it.
  const loom::ClosedStandardDescriptors closed = loom::openStandardDescriptors();
  // The tables of a big log grow to hundreds of MB in many steps; keeping
  // freed memory in the heap instead of returning it to the kernel spares
  // the page faults of mapping it again.
  ::mallopt(M_MMAP_THRESHOLD, 1 << 30);
  ::mallopt(M_TRIM_THRESHOLD, 1 << 30);
  ::mallopt(M_TOP_PAD, 64 << 20);
  loom::FdSink out(1);
  loom::FdSink err(2);
  // A report on "-" is then refused instead of going to /dev/null.
  if (closed.output) out.markClosedAtStart();
  loom::SystemNameLookup names;
  loom::RunContext ctx(std::vector<std::string>(argv + 1, argv + argc), LOOM_RUN_LOG_PATH, out,
                       err, std::cin, loom::systemPlatform(names));
  return loom::runLoomtabulator(ctx);
}
