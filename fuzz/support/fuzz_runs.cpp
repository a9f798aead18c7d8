/*
 * Runs the whole program in-process on fuzzed texts and checks what it leaves behind. runWhole
 * writes the configuration and log into the shared scratch directory, runs, and gathers status,
 * counters and output into a RunResult, which checkRunShape and withoutFaultLine then examine.
 * Each run overwrites the input files of the one before, so runs must not overlap.
 */
#include "fuzz_runs.h"

#include <filesystem>

#include "fuzz_check.h"
#include "support/in_process_run.h"
#include "support/messages.h"

namespace loomfuzz {

const loomtest::TempDir& scratch() {
  static const loomtest::TempDir dir(std::filesystem::is_directory("/dev/shm") ? "/dev/shm"
                                                                               : "");
  return dir;
}

// The index wraps around the list, so any port or running count is valid: with three names, port
// 443 gives 443 % 3 = 2, the third name. The empty list is handled first because the modulo would
// divide by zero.
std::optional<std::string> ListedNames::pick(std::size_t i) const {
  if (names_.empty()) return std::nullopt;
  const std::string& n = names_[i % names_.size()];
  if (n.empty()) return std::nullopt;
  return n;
}

RunResult runWhole(std::string_view configText, std::string_view logText,
                   const std::vector<std::string>& options, loom::NameLookup& names,
                   bool halves) {
  // The log has one name in every run, so that messages naming it compare
  // equal between runs.
  const std::string config = scratch().file("fuzz.conf");
  const std::string log = scratch().file("router.log");
  loomtest::InProcessRun run({}, "", scratch().path());
  LOOMFUZZ_CHECK(loomtest::writeFile(config, std::string(configText)));
  LOOMFUZZ_CHECK(loomtest::writeFile(log, std::string(logText)));
  run.args = {"-c", config};
  run.args.insert(run.args.end(), options.begin(), options.end());
  run.args.push_back(log);
  // The resolver is captured by reference, so it must outlive the run.
  run.prepare = [&names, halves](loom::RunContext& ctx) {
    ctx.platform.names = &names;
    if (halves) loomtest::readLogsIn(ctx, 2);
  };
  RunResult r;
  r.logPath = log;
  r.status = run.run();
  // The counters belong to the context, so they are taken before it is destroyed.
  r.counters = run.ctx->counters;
  run.ctx.reset();
  r.out = run.out.str();
  r.err = run.err.str();
  r.runLog = run.runLog();
  return r;
}

void checkRunShape(const RunResult& r) {
  using loomtest::kSeparatorLine;
  LOOMFUZZ_CHECK(r.runLog.rfind(loomtest::kStartLinePrefix, 0) == 0);
  LOOMFUZZ_CHECK(endsWith(r.runLog, loomtest::kEndLinePrefix + loomtest::kFakeDate + "\n" +
                                        kSeparatorLine));
  // The first separator found must be the one that ends the log, which proves there is exactly one
  // block.
  LOOMFUZZ_CHECK(r.runLog.find(kSeparatorLine) == r.runLog.size() - kSeparatorLine.size());
  if (r.status == 0) {
    LOOMFUZZ_CHECK(r.err.empty());
    LOOMFUZZ_CHECK(r.runLog.find(loomtest::kFinishedPrefix) != std::string::npos);
  } else {
    LOOMFUZZ_CHECK(!r.err.empty() && r.err.back() == '\n');
    // A failed run may carry the finished line only if its messages begin with a read error.
    LOOMFUZZ_CHECK(r.runLog.find(loomtest::kFinishedPrefix) == std::string::npos ||
                   r.err.rfind(loomtest::kReadErrorPrefix, 0) == 0);
  }
  const loom::Counters& c = r.counters;
  LOOMFUZZ_CHECK(c.matchedacctzeilen + c.countDropped <= c.anzahlacctzeilen);
  LOOMFUZZ_CHECK(c.mindestensEiner == (c.matchedacctzeilen > 0));
}

// An err that does not begin with the read error for this log is left untouched and gives true.
// Otherwise the first line is removed even when its fault is unknown and the result is false; only
// a missing newline leaves err as it was.
bool withoutFaultLine(const RunResult& r, std::string& err) {
  const std::string head = loomtest::kReadErrorPrefix + r.logPath + ": ";
  if (err.rfind(head, 0) != 0) return true;
  const std::size_t nl = err.find('\n');
  if (nl == std::string::npos) return false;
  const std::string fault = err.substr(head.size(), nl - head.size());
  bool known = fault == "Cannot allocate memory";
  for (const char* name : {"gzip", "zstd", "xz", "bzip2"}) {
    known = known || fault == "corrupt " + std::string(name) + " data" ||
            fault == "unexpected end of " + std::string(name) + " data";
  }
  err.erase(0, nl + 1);
  return known;
}

}  // namespace loomfuzz
