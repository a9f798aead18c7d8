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

std::optional<std::string> ListedNames::pick(std::size_t i) const {
  if (names_.empty()) return std::nullopt;
  const std::string& n = names_[i % names_.size()];
  if (n.empty()) return std::nullopt;
  return n;
}

RunResult runWhole(std::string_view configText, std::string_view logText,
                   const std::vector<std::string>& options, loom::NameLookup& names,
                   bool halves) {
  loomtest::InProcessRun run({}, "", scratch().path());
  const std::string config = run.dir.file("fuzz.conf");
  const std::string log = run.dir.file("router.log");
  LOOMFUZZ_CHECK(loomtest::writeFile(config, std::string(configText)));
  LOOMFUZZ_CHECK(loomtest::writeFile(log, std::string(logText)));
  run.args = {"-c", config};
  run.args.insert(run.args.end(), options.begin(), options.end());
  run.args.push_back(log);
  run.prepare = [&names, halves](loom::RunContext& ctx) {
    ctx.platform.names = &names;
    if (halves) ctx.accounting.halvesFromSize = 0;
  };
  RunResult r;
  r.status = run.run();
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
  LOOMFUZZ_CHECK(r.runLog.find(kSeparatorLine) == r.runLog.size() - kSeparatorLine.size());
  if (r.status == 0) {
    LOOMFUZZ_CHECK(r.err.empty());
    LOOMFUZZ_CHECK(r.runLog.find(loomtest::kFinishedPrefix) != std::string::npos);
  } else {
    LOOMFUZZ_CHECK(!r.err.empty() && r.err.back() == '\n');
    LOOMFUZZ_CHECK(r.runLog.find(loomtest::kFinishedPrefix) == std::string::npos);
  }
  const loom::Counters& c = r.counters;
  LOOMFUZZ_CHECK(c.matchedacctzeilen + c.countDropped <= c.anzahlacctzeilen);
  LOOMFUZZ_CHECK(c.mindestensEiner == (c.matchedacctzeilen > 0));
}

}  // namespace loomfuzz
