#include "accounting/network_filter.h"

#include <cmath>

#include "config/text_value.h"

namespace loom {

namespace {

std::uint32_t maskOf(int bits) {
  return bits == 0 ? 0u : ~std::uint32_t{0} << (32 - bits);
}

std::string dotted(std::uint32_t v) {
  return std::to_string(v >> 24) + "." + std::to_string((v >> 16) & 0xff) + "." +
         std::to_string((v >> 8) & 0xff) + "." + std::to_string(v & 0xff);
}

// A piece's value: truncated, then reduced modulo 256 exactly; fmod keeps
// huge or negative values well defined where a cast to an integer would not.
std::uint32_t pieceValue(std::string_view piece) {
  const double v = numericValue(piece);
  if (!std::isfinite(v)) return 0;
  double m = std::fmod(std::trunc(v), 256.0);
  if (m < 0) m += 256.0;
  return static_cast<std::uint32_t>(m);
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

void fillDotMaskBits(DotMaskBits& table) {
  table.clear();
  for (int n = 0; n <= 32; ++n) table.emplace(dotted(maskOf(n)), n);
}


// Four groups of one to three digits, as nearly every address in a log is
// written: each group's value modulo 256 without the general conversion.
static bool plainQuad(std::string_view text, std::uint32_t& number) {
  std::uint32_t v = 0;
  std::size_t i = 0;
  for (int group = 0; group < 4; ++group) {
    if (group > 0) {
      if (i >= text.size() || text[i] != '.') return false;
      ++i;
    }
    unsigned n = 0;
    const std::size_t start = i;
    while (i < text.size() && i - start < 3 && text[i] >= '0' && text[i] <= '9') {
      n = n * 10 + unsigned(text[i++] - '0');
    }
    if (i == start) return false;
    v = (v << 8) | (n & 255u);
  }
  if (i != text.size()) return false;
  number = v;
  return true;
}

std::uint32_t ipToInt(std::string_view text) {
  std::uint32_t number = 0;
  if (plainQuad(text, number)) return number;
  std::size_t pos = 0;
  bool more = true;
  for (int i = 0; i < 4; ++i) {
    std::uint32_t piece = 0;
    if (more) {
      const std::size_t dot = text.find('.', pos);
      piece = pieceValue(text.substr(pos, dot == std::string_view::npos ? text.npos : dot - pos));
      more = dot != std::string_view::npos;
      pos = dot + 1;
    }
    number = (number << 8) | piece;
  }
  return number;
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
