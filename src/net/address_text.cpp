#include "net/address_text.h"

#include <cmath>

#include "config/text_value.h"

namespace loom {

namespace {

// A piece's value: truncated, then reduced modulo 256 exactly; fmod keeps
// huge or negative values well defined where a cast to an integer would not.
std::uint32_t pieceValue(std::string_view piece) {
  const double v = numericValue(piece);
  if (!std::isfinite(v)) return 0;
  double m = std::fmod(std::trunc(v), 256.0);
  if (m < 0) m += 256.0;
  return static_cast<std::uint32_t>(m);
}

// Four groups of one to three digits, as nearly every address in a log is
// written: each group's value modulo 256 without the general conversion.
bool plainQuad(std::string_view text, std::uint32_t& number) {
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

}  // namespace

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

std::string quadText(std::uint32_t v) {
  std::string s;
  for (int shift = 24; shift >= 0; shift -= 8) {
    s += std::to_string((v >> shift) & 255u);
    if (shift > 0) s += '.';
  }
  return s;
}

}  // namespace loom
