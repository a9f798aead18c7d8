#pragma once
// Address and port texts and their numbers: the general reading of an
// address text that the network filters test, and the one usual way of
// writing an address or a port, in which text and number stand for each
// other.

#include <cstdint>
#include <string>
#include <string_view>

namespace loom {

// Dotted address text to number. Cut at ".", the first four pieces count
// (missing ones as 0); each piece is its numeric value without fraction,
// modulo 256. Any text gives a number: "gw1" and "" give 0.
std::uint32_t ipToInt(std::string_view text);

// A dotted quad written the one usual way (four numbers 0..255, no
// leading zeros): then the text and its number stand for each other.
inline bool canonicalQuad(std::string_view s, std::uint32_t& value) {
  std::uint32_t v = 0;
  std::size_t i = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (i >= s.size() || s[i] != '.') return false;
      ++i;
    }
    const std::size_t start = i;
    unsigned n = 0;
    while (i < s.size() && i - start < 4 && s[i] >= '0' && s[i] <= '9') {
      n = n * 10 + unsigned(s[i++] - '0');
    }
    const std::size_t len = i - start;
    if (len == 0 || len > 3 || n > 255 || (len > 1 && s[start] == '0')) return false;
    v = (v << 8) | n;
  }
  if (i != s.size()) return false;
  value = v;
  return true;
}

// The usual text of an address number, as canonicalQuad reads it.
std::string quadText(std::uint32_t v);

// A port written the one usual way (0..65535, no leading zeros).
inline bool canonicalPort(std::string_view s, std::uint32_t& value) {
  if (s.empty() || s.size() > 5 || (s.size() > 1 && s[0] == '0')) return false;
  std::uint32_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + unsigned(c - '0');
  }
  if (n > 65535) return false;
  value = n;
  return true;
}

}  // namespace loom
