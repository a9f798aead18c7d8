// The log reader and the accumulation: a fixed configuration, the input as
// the router log, the report in memory.
#include "fuzz_runs.h"
#include "fuzz_targets.h"
#include "support/messages.h"

namespace loomfuzz {

int logRun(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxRunInput) return 0;
  const std::string_view logText(reinterpret_cast<const char*>(data), size);
  static const char* const kConfig =
      "NETS_TO_ACCOUNT = 192.168.1.0/24, 10.0.0.0:255.0.0.0, 0.0.0.0/0\n"
      "NETS_TO_DROP = 172.16.0.0/12\n"
      "BRICK_NAME = gw\n"
      "OUTPUT_FORMAT = TEXT\n"
      "OUTPUT_LEVEL = SHORT\n"
      "OUTPUT_TEXT_FILENAME = -\n"
      "RESOLVE_SRC_IP = NO\n"
      "RESOLVE_DEST_IP = NO\n";
  ListedNames none({});
  RunResult r = runWhole(kConfig, logText, {}, none);
  checkRunShape(r);
  // Read as two halves at once, the same log gives the same run.
  RunResult h = runWhole(kConfig, logText, {}, none, true);
  LOOMFUZZ_CHECK(h.status == r.status && h.out == r.out && h.err == r.err &&
                 h.runLog == r.runLog);
  if (r.status == 0) {
    LOOMFUZZ_CHECK(r.counters.matchedacctzeilen > 0);
    LOOMFUZZ_CHECK(endsWith(r.out, loomtest::kTextTrailer));
  } else {
    // With this configuration nothing but an empty result can stop a run.
    LOOMFUZZ_CHECK(r.err == loomtest::kNoRecordMessage);
    LOOMFUZZ_CHECK(r.counters.matchedacctzeilen == 0);
  }
  return 0;
}

}  // namespace loomfuzz
