#pragma once
// loomtabulator-history: a period of the history database as a text
// report, a JSON document or a CSV file on standard output, and its
// dashboard page. The phases in order: the command line, the configuration,
// the database, the router, the period, the figures, the documents.

#include <optional>
#include <string>
#include <vector>

#include "figures/name_lookup.h"
#include "output/sink.h"

namespace loom {

struct HistoryContext {
  std::vector<std::string> args;  // without the program's name
  Sink& out;
  Sink& err;
  NameLookup* services = nullptr;  // the services database, for their names
  // Today's local day number, for --cycle; none reads the clock.
  std::optional<long> today;
};

// Runs the tool and returns its exit status; every stop is written to
// ctx.err here and nowhere else.
int runHistoryTool(HistoryContext& ctx);

// Masks the password of every database URI among the program's
// arguments in place, so that `ps` and /proc show "***" from then on. The
// arguments must have been copied before.
void maskPasswordsInArguments(int argc, char** argv);

}  // namespace loom
