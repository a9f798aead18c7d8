#pragma once
// Run-wide values of the accounting phase that later phases never read.

#include <cstdint>

#include "accounting/network_filter.h"

namespace loom {

struct AccountingState {
  // Netmask text -> prefix length, 33 entries; filled by buildDotMaskBits.
  DotMaskBits dotMaskBits;
  // errno of the first failed open or read of a log file, 0 when there was
  // none; it is the system error a later no-record stop ends with.
  int logfileError = 0;
  // A log file among several could not be opened or read to its end, or a
  // compressed one was damaged: the reports are written, and then the run
  // ends with a non-zero status so that scripts see they are incomplete.
  bool inputLost = false;
  // Regular log files from this size on are read in two halves at once.
  std::uint64_t halvesFromSize = std::uint64_t{32} << 20;
  // The tables came from two halves read at once.
  bool readAsHalves = false;
};

}  // namespace loom
