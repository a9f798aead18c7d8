// The log reader and the accumulation: a fixed configuration, the input as
// the router log, the report in memory. An input that starts like a
// compressed file is decoded; every other input is also compressed, in a
// format and into a number of members picked by its size, and must then give
// the very same run. Both exports go along and must not change the run.
#include <cmath>
#include <cstdlib>
#include <unistd.h>

#include "history/sqlite/sqlite_database.h"
#include "input/compression.h"
#include "export_runs.h"
#include "fuzz_runs.h"
#include "fuzz_targets.h"
#include "support/compressors.h"
#include "support/messages.h"

namespace loomfuzz {

namespace {

// The same run with the history database as well: the reports and messages
// stay as they are, and what the store holds adds up to the export's grand
// total, the undated records' bytes included.
void checkHistory(std::string_view config, std::string_view logText, const RunResult& e,
                  const Exports& exports, ListedNames& none) {
  const std::string db = scratch().file("history.db");
  ::unlink(db.c_str());
  ::unlink((db + "-journal").c_str());
  RunResult h = runWhole(std::string(config) + exportLines() + "HISTORY_DATABASE = " + db + "\n",
                         logText, {}, none);
  LOOMFUZZ_CHECK(h.out == e.out);
  // A log not read whole (a damaged compressed log) stores nothing, and
  // neither do sums that are no number (byte fields past the range of a
  // double, of both signs); the run says so.
  const std::string notRead = "Error: history database " + db +
                              ": the logs were not read whole; the stored days are kept. The "
                              "run's history is not stored.\n";
  if (h.status != e.status || h.err != e.err) {
    LOOMFUZZ_CHECK(h.status != 0);
    LOOMFUZZ_CHECK(h.err == e.err + notRead ||
                   h.err == e.err + "Error: history database " + db +
                                ": a byte sum of the run is not a number (byte fields past the "
                                "range of a double). The run's history is not stored.\n");
    return;
  }
  if (exports.json.empty()) return;
  LOOMFUZZ_CHECK(h.runLog.find("History written: " + db + " (") != std::string::npos);
  const std::size_t at = exports.json.find("\"total_bytes\":");
  LOOMFUZZ_CHECK(at != std::string::npos);
  // A grand total past the range of a double is null in the export; the
  // store then holds the same infinity.
  const char* const number = exports.json.c_str() + at + 14;
  char* end = nullptr;
  const double total = std::strtod(number, &end);
  const bool infinite = end == number;
  loom::SqliteDatabase store(db, loom::SqliteDatabase::Mode::Read);
  loom::SqliteStatement days = store.prepare("SELECT TOTAL(bytes) FROM days");
  LOOMFUZZ_CHECK(days.step());
  double stored = days.real(0);
  days.reset();
  loom::SqliteStatement undated = store.prepare("SELECT undated_bytes FROM runs");
  LOOMFUZZ_CHECK(undated.step());
  stored += undated.real(0);
  undated.reset();
  if (infinite) {
    LOOMFUZZ_CHECK(std::isinf(stored));
    return;
  }
  // Whole byte counts below 2^53 add up exactly in any order.
  if (total == std::trunc(total) && total < 9007199254740992.0) {
    LOOMFUZZ_CHECK(stored == total);
  }
}

}  // namespace

int logRun(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxRunInput) return 0;
  const std::string_view logText(reinterpret_cast<const char*>(data), size);
  static const std::string kConfig =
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
  // With both exports the report and the messages stay as they are; the
  // run log gains one line when the reports were written.
  RunResult e = runWhole(kConfig + exportLines(), logText, {}, none);
  const Exports inOrder = readExports();
  const bool exported = e.runLog.find("Exports written: JSON ") != std::string::npos;
  LOOMFUZZ_CHECK(e.status == r.status && e.out == r.out && e.err == r.err);
  LOOMFUZZ_CHECK((exported ? withoutExportsLine(e.runLog) : e.runLog) == r.runLog);
  if (exported) checkExports(inOrder, false);
  checkHistory(kConfig, logText, e, inOrder, none);
  // Read as two halves at once, the same log gives the same run and the
  // same exports, days included.
  RunResult h = runWhole(kConfig + exportLines(), logText, {}, none, true);
  LOOMFUZZ_CHECK(h.status == r.status && h.out == r.out && h.err == r.err &&
                 h.runLog == e.runLog);
  const Exports halves = readExports();
  LOOMFUZZ_CHECK(halves.json == inOrder.json && halves.csv == inOrder.csv &&
                 halves.dashboard == inOrder.dashboard);
  const bool compressedInput = loom::detectCompression(logText) != loom::Compression::None;
  std::string err = r.err;
  if (compressedInput) LOOMFUZZ_CHECK(withoutFaultLine(r, err));
  if (r.status == 0 || err.empty()) {
    // A damaged log's reports are complete but for what was lost.
    LOOMFUZZ_CHECK(r.counters.matchedacctzeilen > 0);
    LOOMFUZZ_CHECK(endsWith(r.out, loomtest::kTextTrailer));
  } else {
    // With this configuration nothing but an empty result can stop a run.
    LOOMFUZZ_CHECK(err == loomtest::kNoRecordMessage);
    LOOMFUZZ_CHECK(r.counters.matchedacctzeilen == 0);
  }
  if (!compressedInput) {
    static constexpr loom::Compression kFormats[] = {
        loom::Compression::Gzip, loom::Compression::Zstd, loom::Compression::Xz,
        loom::Compression::Bzip2};
    const std::string packed = loomtest::compressed(kFormats[size % 4], logText, 1 + size / 4 % 3);
    RunResult z = runWhole(kConfig, packed, {}, none);
    LOOMFUZZ_CHECK(z.status == r.status && z.out == r.out && z.err == r.err &&
                   z.runLog == r.runLog);
  }
  return 0;
}

}  // namespace loomfuzz
