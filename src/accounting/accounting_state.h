#pragma once
// Run-wide values of the accounting phase: the counts the run log reports,
// and what only the accounting phase itself reads.

#include <cstdint>

#include "input/log_files.h"
#include "net/network_filter.h"

namespace loom {

struct AccountingCounters {
  std::uint64_t anzahlacctzeilen = 0;   // accounting lines of the router
  std::uint64_t matchedacctzeilen = 0;  // lines past the date and drop filters
  std::uint64_t countDropped = 0;       // lines left out by a drop network
  std::uint64_t overlongLines = 0;      // lines past the line limit, skipped
  bool mindestensEiner = false;         // at least one line matched
};

// What reading the log files is told and tells (LogFilesState), and the
// netmask table of the network filters.
struct AccountingState : LogFilesState {
  // Netmask text -> prefix length, 33 entries; filled by buildDotMaskBits.
  DotMaskBits dotMaskBits;
};

}  // namespace loom
