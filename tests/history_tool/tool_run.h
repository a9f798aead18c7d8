#pragma once
// One run of loomtabulator-history in the test's process: its arguments,
// what it wrote to standard output and standard error, its exit status,
// and a fake name lookup that knows the services it is given.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "history_tool/history_tool.h"
#include "output/sink.h"
#include "support/fake_name_lookup.h"

namespace historytooltest {

using ServiceNames = std::map<std::pair<unsigned, std::string>, std::string>;

struct ToolRun {
  ToolRun(std::vector<std::string> arguments, ServiceNames services)
      : args(std::move(arguments)) {
    names.services = std::move(services);
  }
  int run() {
    loom::HistoryContext ctx{args, out, err, &names, today};
    status = loom::runHistoryTool(ctx);
    return status;
  }
  std::vector<std::string> args;
  loom::StringSink out, err;
  loomtest::FakeNameLookup names;
  int status = -1;
  std::optional<long> today;  // none: the clock's
};

inline ToolRun runTool(std::vector<std::string> args,
                       ServiceNames services = {{{443, "tcp"}, "https"}}) {
  ToolRun r(std::move(args), std::move(services));
  r.run();
  return r;
}

}  // namespace historytooltest
