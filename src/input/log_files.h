#pragma once
// Opening and reading the log files as one log: each file once however
// often it is named, plain or compressed (told apart by its first bytes),
// a big regular file in line-aligned slices side by side, the progress
// line, and the notices for a file that cannot be read whole. Only the
// lines holding the marker are handed on; what they mean is the caller's
// (LogLines).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "input/marker_line_reader.h"
#include "output/file_id.h"
#include "output/sink.h"

namespace loom {

// What reads the lines of one part of the log: the whole log in order, or
// one slice of a big file on a thread of its own.
class LineConsumer {
 public:
  virtual ~LineConsumer() = default;
  // Takes every line `lines` hands out; a stop it throws is passed on.
  virtual void read(MarkerLineReader& lines) = 0;
};

// What reads the lines of the whole log, and takes the slices of a big
// file when its sums allow it: lines never cross a slice's bounds, so only
// the order in which sums are added could tell slices from a read in order.
class LogLines : public LineConsumer {
 public:
  // A line past the line limit was skipped (and named on standard error).
  virtual void lineSkipped() = 0;
  // Whether the sums so far come out the same in any order of addition:
  // only then may a big file be read in slices.
  virtual bool orderFree() = 0;
  // What reads one slice, with sums and counts of its own until merged.
  virtual std::unique_ptr<LineConsumer> slice() = 0;
  // Adds a slice's sums and counts after everything taken so far when
  // every sum stays exact; false, and nothing added, when one would not.
  virtual bool merge(LineConsumer& slice) = 0;
  // Adds only the counts of a slice: of one that ran clean before a slice
  // that stopped, and of that one.
  virtual void addCounts(LineConsumer& slice) = 0;
  // Hands on what a slice that stopped wrote before its stop.
  virtual void passOnStop(LineConsumer& slice) = 0;
};

// What reading the log files is told, and what it tells of them.
struct LogFilesState {
  // errno of the first failed open or read of a log file, 0 when there was
  // none; it is the system error a later no-record stop ends with.
  int logfileError = 0;
  // A log file among several could not be opened or read to its end, a
  // compressed one was damaged, or a line past `lineLimit` was skipped: the
  // reports are written, and then the run ends with a non-zero status so
  // that scripts see they are incomplete.
  bool inputLost = false;
  // The log files that were opened for reading; no report may be written
  // over one of them.
  std::vector<FileId> logFiles;
  // Plain regular log files from this size on are read in slices at once,
  // one per core, or `readSlices` when that is not 0.
  std::uint64_t slicesFromSize = std::uint64_t{32} << 20;
  unsigned readSlices = 0;
  // Longer lines of a log are skipped whole, with a notice.
  std::size_t lineLimit = MarkerLineReader::kDefaultLineLimit;
  // The sums of every slice of a log file were taken as read side by side.
  bool readInSlices = false;
};

struct LogFilesReading {
  std::string_view marker;  // only the lines holding it are handed on
  LogFilesState& state;
  Sink& err;  // the notices for logs that cannot be read whole; the progress line
  bool stderrIsTerminal = false;  // a long read may show a progress line
};

// Reads the log files `names`, in order and as one log, into `lines`. A
// file that cannot be read whole is named on standard error and noted in
// the state (logfileError, inputLost).
void readLogFiles(const std::vector<std::string>& names, const LogFilesReading& reading,
                  LogLines& lines);

}  // namespace loom
