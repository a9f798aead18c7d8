#pragma once
// IPv4 network filters: the netmask table, the two filter forms
// "a.b.c.d/len" and "a.b.c.d:m.m.m.m", and containment of an address
// number (ipToInt) in a filter.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "net/address_text.h"

namespace loom {

// Netmask text ("255.255.255.0") -> prefix length; the 33 contiguous masks.
using DotMaskBits = std::unordered_map<std::string, int>;

void buildDotMaskBits(DotMaskBits& table);

struct NetworkFilter {
  std::string netz;  // the address part as written
  std::string bits;  // prefix digits as written, or the mask's table entry
  std::uint32_t mask = 0;
  std::uint32_t intNetz = 0;  // ipToInt(netz) with the host bits cleared
};

// The prefix form, then the mask form; nullopt when the text is malformed.
// A prefix above 32 and a mask without a table entry are malformed too:
// taken as written they would name a single address or every address.
std::optional<NetworkFilter> parseNetworkFilter(std::string_view text,
                                                const DotMaskBits& dotMaskBits);

inline bool networkContains(const NetworkFilter& f, std::uint32_t address) {
  return (address & f.mask) == f.intNetz;
}

}  // namespace loom
