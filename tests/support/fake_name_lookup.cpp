/*
 * Answers from the maps a test fills; reverse lookups are counted before the search, so misses
 * count too, while service lookups leave the counters alone.
 */
#include "support/fake_name_lookup.h"

namespace loomtest {

std::optional<std::string> FakeNameLookup::reverseLookup(std::string_view address) {
  ++reverseCalls;
  ++asked[std::string(address)];
  auto it = hosts.find(std::string(address));
  if (it == hosts.end() || it->second.empty()) return std::nullopt;
  return it->second;
}

std::optional<std::string> FakeNameLookup::serviceByPort(unsigned port, const char* protocol) {
  auto it = services.find({port, protocol});
  if (it == services.end()) return std::nullopt;
  return it->second;
}

}  // namespace loomtest
