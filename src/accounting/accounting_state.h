#pragma once
// Run-wide values of the accounting phase that later phases never read.

#include "accounting/network_filter.h"

namespace loom {

struct AccountingState {
  // Netmask text -> prefix length, 33 entries; filled by buildDotMaskBits.
  DotMaskBits dotMaskBits;
  // errno of the failed open or read of the log file, 0 when there was
  // none; it is the system error a later no-record stop ends with.
  int logfileError = 0;
};

}  // namespace loom
