#include "net/network_filter.h"

namespace loom {

namespace {

std::uint32_t maskOf(int bits) {
  return bits == 0 ? 0u : ~std::uint32_t{0} << (32 - bits);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// One or more digits at text[i]; advances i past them.
bool digits(std::string_view text, std::size_t& i) {
  const std::size_t start = i;
  while (i < text.size() && isDigit(text[i])) ++i;
  return i > start;
}

// Four digit groups joined by "." at text[i]; advances i past them.
bool dottedQuad(std::string_view text, std::size_t& i) {
  for (int group = 0; group < 4; ++group) {
    if (group > 0) {
      if (i >= text.size() || text[i] != '.') return false;
      ++i;
    }
    if (!digits(text, i)) return false;
  }
  return true;
}

}  // namespace

void buildDotMaskBits(DotMaskBits& table) {
  table.clear();
  for (int n = 0; n <= 32; ++n) table.emplace(quadText(maskOf(n)), n);
}


std::optional<NetworkFilter> parseNetworkFilter(std::string_view text,
                                                const DotMaskBits& dotMaskBits) {
  std::size_t i = 0;
  if (!dottedQuad(text, i) || i == text.size()) return std::nullopt;
  NetworkFilter f;
  f.netz = std::string(text.substr(0, i));
  int bits = 0;
  const char sep = text[i++];
  const std::size_t rest = i;
  if (sep == '/') {
    if (!digits(text, i) || i != text.size()) return std::nullopt;
    std::string_view written = text.substr(rest);
    // Leading zeros are allowed; any value past 32 is refused, so stop
    // counting before it could overflow.
    for (char c : written) {
      bits = bits * 10 + (c - '0');
      if (bits > 32) return std::nullopt;
    }
    f.bits = std::string(written);
  } else if (sep == ':') {
    if (!dottedQuad(text, i) || i != text.size()) return std::nullopt;
    auto it = dotMaskBits.find(std::string(text.substr(rest)));
    if (it == dotMaskBits.end()) return std::nullopt;
    bits = it->second;
    f.bits = std::to_string(bits);
  } else {
    return std::nullopt;
  }
  f.mask = maskOf(bits);
  f.intNetz = ipToInt(f.netz) & f.mask;
  return f;
}

}  // namespace loom
