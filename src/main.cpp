// loomtabulator: IP accounting reports from a router's syslog.
#include <iostream>
#include <string>
#include <vector>

#include "run/context.h"
#include "run/driver.h"
#include "run/platform.h"
#include "run/sink.h"

int main(int argc, char** argv) {
  loom::FdSink out(1);
  loom::FdSink err(2);
  loom::SystemNameLookup names;
  loom::RunContext ctx(std::vector<std::string>(argv + 1, argv + argc), loom::kRunLogPath, out,
                       err, std::cin, loom::systemPlatform(names));
  return loom::runLoomtabulator(ctx);
}
