#pragma once
// A whole run on a configuration file and a router log written into the
// run's temporary directory; the two reports go there as well.

#include <string>
#include <vector>

#include "run/context.h"
#include "support/in_process_run.h"

namespace loomtest {

struct ConfiguredRun {
  // `configLines` are KEY = VALUE lines; the report names are added after
  // them, so they win. The arguments are "-c CONFIG", `extraArgs`, the log.
  ConfiguredRun(const std::string& configLines, const std::string& log,
                std::vector<std::string> extraArgs = {});

  int run() { return status = r.run(); }
  const loom::Counters& counters() const { return r.ctx->counters; }
  const loom::TrafficTables& tables() const { return r.ctx->tables; }
  std::string text() const { return readFile(textReport); }
  std::string html() const { return readFile(htmlReport); }

  InProcessRun r;
  std::string configPath, logPath, textReport, htmlReport;
  int status = -1;
};

}  // namespace loomtest
