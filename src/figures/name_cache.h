#pragma once
// Reverse lookups made once per distinct address and run. The listings ask
// for the same address at several places (subtotal line, cumulated list,
// top-ten, as a partner of many rows); each of those calls still counts as
// a lookup in the run log, but only the first one goes to the resolver.
// Addresses known in advance are looked up side by side by a bounded pool
// of threads, so a slow resolver costs its latency once per batch instead
// of once per address.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "figures/name_lookup.h"
#include "output/text_hash.h"

namespace loom {

class NameCache {
 public:
  // Looks up every address not yet known, with up to `threads` lookups at
  // a time when the lookup allows it (NameLookup::concurrent).
  void prefetch(NameLookup& names, const std::vector<std::string_view>& addresses,
                unsigned threads = 32);
  // The answer for `address`, asking the resolver only the first time.
  std::optional<std::string> lookup(NameLookup& names, std::string_view address);

 private:
  TextMap<std::optional<std::string>> answers_;
};

}  // namespace loom
