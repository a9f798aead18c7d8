#include "config/text_value.h"

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace loom {

bool countsAsFalse(const OptText& value) {
  return !value || value->empty() || *value == "0";
}

bool isEmpty(const OptText& value) { return !value || value->empty(); }

namespace {
bool isDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

std::size_t numericPrefixLength(std::string_view s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t intDigits = 0;
  while (i < n && isDigit(s[i])) ++i, ++intDigits;
  std::size_t fracDigits = 0;
  if (i < n && s[i] == '.') {
    std::size_t j = i + 1;
    while (j < n && isDigit(s[j])) ++j, ++fracDigits;
    if (intDigits + fracDigits > 0) i = j;
  }
  if (intDigits + fracDigits == 0) return 0;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < n && (s[j] == '+' || s[j] == '-')) ++j;
    std::size_t expDigits = 0;
    while (j < n && isDigit(s[j])) ++j, ++expDigits;
    if (expDigits > 0) i = j;
  }
  return i;
}

double numericValue(std::string_view s) {
  // Fast path for the common case of a plain run of digits (byte counts,
  // ports): exact as an integer up to 15 digits.
  std::size_t i = 0;
  std::uint64_t acc = 0;
  while (i < s.size() && i < 15 && isDigit(s[i])) {
    acc = acc * 10 + static_cast<unsigned>(s[i] - '0');
    ++i;
  }
  if (i > 0 && (i == s.size() ||
                (!isDigit(s[i]) && s[i] != '.' && s[i] != 'e' && s[i] != 'E'))) {
    return static_cast<double>(acc);
  }
  std::size_t len = numericPrefixLength(s);
  if (len == 0) return 0.0;
  // strtod needs a terminated copy; the prefix holds only sign, digits, "."
  // and an exponent, so strtod reads exactly these characters.
  std::string copy(s.substr(0, len));
  return std::strtod(copy.c_str(), nullptr);
}

double numericValue(std::string_view s, std::string_view line) {
  const auto at = reinterpret_cast<std::uintptr_t>(s.data());
  const auto lineAt = reinterpret_cast<std::uintptr_t>(line.data());
  const std::size_t n = s.size();
  if (n - 1 < 8 && at + n >= lineAt + 8 && at + n <= lineAt + line.size()) {
    // The eight bytes ending with the text, first byte lowest: the bytes
    // before the text become "0" digits in front of it.
    std::uint64_t x;
    std::memcpy(&x, s.data() + n - 8, 8);
    if constexpr (std::endian::native == std::endian::little) {
      const std::uint64_t before = (std::uint64_t{1} << (8 * (8 - n))) - 1;
      constexpr std::uint64_t kZeros = 0x3030303030303030;
      x = (x & ~before) | (kZeros & before);
      // Eight digits: every high nibble 3, and no low nibble above 9.
      if (((x & 0xF0F0F0F0F0F0F0F0) | (((x + 0x0606060606060606) & 0xF0F0F0F0F0F0F0F0) >> 4)) ==
          0x3333333333333333) {
        return static_cast<double>(eightDigitsValue(x));
      }
    }
  }
  return numericValue(s);
}

std::string upperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool equalsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

}  // namespace loom
