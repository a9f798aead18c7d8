#pragma once
// A name lookup for tests: answers from fixed tables, counts the questions.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "figures/name_lookup.h"

namespace loomtest {

// Every address without an entry, or with an empty one, is a miss.
class FakeNameLookup final : public loom::NameLookup {
 public:
  std::map<std::string, std::string> hosts;                          // address -> name
  std::map<std::pair<unsigned, std::string>, std::string> services;  // (port, proto)
  int reverseCalls = 0;
  std::map<std::string, int> asked;  // address -> reverse lookups of it

  std::optional<std::string> reverseLookup(std::string_view address) override;
  std::optional<std::string> serviceByPort(unsigned port, const char* protocol) override;
};

}  // namespace loomtest
