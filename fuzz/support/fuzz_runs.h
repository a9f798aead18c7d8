#pragma once
// Whole runs for the fuzz targets: an in-process run on a configuration
// and a log, what every run must leave behind, and a resolver that hands
// out the names an input chooses.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "figures/name_lookup.h"
#include "run/context.h"
#include "support/files.h"

namespace loomfuzz {

// Inputs above these sizes are skipped: long inputs only slow the search
// down, and the tests cover huge lines and files separately.
inline constexpr std::size_t kMaxRunInput = 256 * 1024;
inline constexpr std::size_t kMaxConfigInput = 64 * 1024;
inline constexpr std::size_t kMaxFilterInput = 4096;

// One scratch directory per process, in memory when /dev/shm exists: the
// configuration, the log and the reports are written there, each run's
// run log into a directory of its own inside it.
const loomtest::TempDir& scratch();

inline bool endsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Host and service names as a hostile name server might hand them out:
// taken in turn from a list, an empty entry being a failed lookup.
class ListedNames final : public loom::NameLookup {
 public:
  explicit ListedNames(std::vector<std::string> names) : names_(std::move(names)) {}
  std::optional<std::string> reverseLookup(std::string_view) override { return pick(next_++); }
  std::optional<std::string> serviceByPort(unsigned port, const char*) override {
    return pick(port);
  }

 private:
  std::optional<std::string> pick(std::size_t i) const;
  std::vector<std::string> names_;
  std::size_t next_ = 0;
};

struct RunResult {
  int status = -1;
  std::string out, err, runLog;
  loom::Counters counters;
  std::string logPath;  // as the messages name the log
};

// A whole run in this process: `configText` as the configuration file,
// `logText` as the router log (both in the scratch directory), `options`
// before the log's name. With
// `halves` every log, however small, is read as two halves at once when
// the sums allow it.
RunResult runWhole(std::string_view configText, std::string_view logText,
                   const std::vector<std::string>& options, loom::NameLookup& names,
                   bool halves = false);

// What every run must leave behind: one whole run-log block, and either a
// status of 0 or a message on standard error. A run whose log was damaged
// completes its reports and still ends with a non-zero status.
void checkRunShape(const RunResult& r);

// Standard error without the line that names the fault of a damaged
// compressed log, which must be one of the reader's texts. False when the
// first line is no such line.
bool withoutFaultLine(const RunResult& r, std::string& err);

}  // namespace loomfuzz
