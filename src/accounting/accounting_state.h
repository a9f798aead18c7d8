#pragma once
// Run-wide values of the accounting phase: the counts the run log reports,
// and what only the accounting phase itself reads.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "net/network_filter.h"
#include "input/marker_line_reader.h"
#include "output/file_id.h"

namespace loom {

struct AccountingCounters {
  std::uint64_t anzahlacctzeilen = 0;   // accounting lines of the router
  std::uint64_t matchedacctzeilen = 0;  // lines past the date and drop filters
  std::uint64_t countDropped = 0;       // lines left out by a drop network
  std::uint64_t overlongLines = 0;      // lines past the line limit, skipped
  bool mindestensEiner = false;         // at least one line matched
};

struct AccountingState {
  // Netmask text -> prefix length, 33 entries; filled by buildDotMaskBits.
  DotMaskBits dotMaskBits;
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

}  // namespace loom
