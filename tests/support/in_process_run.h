#pragma once
// A run of the whole program in this process, against temporary files and
// fakes, and the run-log texts such a run writes.

#include <cstddef>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "output/sink.h"
#include "run/context.h"
#include "support/fake_name_lookup.h"
#include "support/files.h"

namespace loomtest {

// The date text every run gets unless a test sets its own.
inline constexpr const char* kFakeDate = "24.12.1999 13:05:09";

// A run of the program in this process: its own stdout/stderr/stdin, a
// run log in a temporary directory (under `tempBase`, see TempDir), a
// fixed date text, a CPU clock that never moves and a fake name lookup.
struct InProcessRun {
  explicit InProcessRun(std::vector<std::string> args, std::string stdinText = "",
                        const std::string& tempBase = {});

  // Runs the program on a fresh context; returns the exit status.
  int run();
  std::string runLog() const { return readFile(runLogPath); }

  TempDir dir;
  std::string runLogPath;
  loom::StringSink out;
  loom::StringSink err;
  std::istringstream in;
  FakeNameLookup names;
  std::vector<std::string> dates{kFakeDate};  // returned in turn, last repeats
  int dateStatus = 0;
  std::vector<std::string> args;
  // Called with the fresh context just before the run starts.
  std::function<void(loom::RunContext&)> prepare;
  std::unique_ptr<loom::RunContext> ctx;  // the last run's

 private:
  std::size_t nextDate_ = 0;
};

// How the run reads its logs: with `slices` 0 in order, else a plain
// regular log of any size in that many slices at once (when its sums allow
// it). For `prepare`.
void readLogsIn(loom::RunContext& ctx, unsigned slices);

// The run-log block of a complete run with the fake date.
std::string runLogBlock(const std::vector<std::string>& middleLines);

// The last `lines` lines of a run log, each with its "\n".
std::string runLogTail(const std::string& runLog, std::size_t lines);

// The line before a block's end line and separator: what the run said last.
std::string lastRunLogLine(const std::string& runLog);

}  // namespace loomtest
