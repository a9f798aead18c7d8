#pragma once
// Run-wide values of the accounting phase that later phases never read.

#include <string>
#include <unordered_map>

namespace loom {

struct AccountingState {
  // Netmask text -> prefix length, 33 entries; filled by buildDotMaskBits.
  std::unordered_map<std::string, int> dotMaskBits;
};

}  // namespace loom
