// loomtabulator-history: reports over the history database of loomtabulator.
#include <string>
#include <vector>

#include "history_tool/history_tool.h"
#include "history_tool/services_database.h"
#include "output/output_files.h"
#include "output/sink.h"

int main(int argc, char** argv) {
  const loom::ClosedStandardDescriptors closed = loom::openStandardDescriptors();
  loom::FdSink out(1);
  loom::FdSink err(2);
  // Then refused, instead of writing the report to /dev/null.
  if (closed.output) out.markClosedAtStart();
  loom::ServicesDatabase services;
  loom::HistoryContext ctx{std::vector<std::string>(argv + 1, argv + argc), out, err, &services,
                          std::nullopt};
  // A password given in a URI on the command line is seen by `ps` only
  // while the program starts.
  loom::maskPasswordsInArguments(argc, argv);
  return loom::runHistoryTool(ctx);
}
