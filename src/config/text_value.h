#pragma once
// Tests on setting texts (counts as false, counts as true, is empty), the
// numeric value at the start of a text, and ASCII upper-casing.

#include <cstdint>
#include <string>
#include <string_view>

#include "config/settings.h"

namespace loom {

// Unset, the empty text or "0".
bool countsAsFalse(const OptText& value);
inline bool countsAsTrue(const OptText& value) { return !countsAsFalse(value); }
// Unset or the empty text ("0" is not empty).
bool isEmpty(const OptText& value);

// The decimal number at the very start of the text: optional sign, digits,
// optional "." and fraction (".5" and "5." both count), optional exponent
// with at least one digit. No leading white space, no hex, no "inf"/"nan".
// 0 when the text does not start with a number; +-inf when it overflows.
double numericValue(std::string_view text);
// The same, for a `text` that lies inside `line`: the eight bytes of `line`
// that end where `text` ends may be loaded, which reads a count of up to
// eight digits without a branch per byte.
double numericValue(std::string_view text, std::string_view line);

// The value of eight ASCII digits in a word, the first (most significant)
// digit its lowest byte.
inline std::uint64_t eightDigitsValue(std::uint64_t x) {
  x = ((x & 0x0F0F0F0F0F0F0F0F) * 2561) >> 8;
  x = ((x & 0x00FF00FF00FF00FF) * 6553601) >> 16;
  return ((x & 0x0000FFFF0000FFFF) * 42949672960001) >> 32;
}

// Length of the number at the start of `text` as numericValue reads it
// (0 when there is none).
std::size_t numericPrefixLength(std::string_view text);

// ASCII letters a-z to A-Z; every other byte unchanged.
std::string upperAscii(std::string_view text);
bool equalsIgnoreAsciiCase(std::string_view a, std::string_view b);

}  // namespace loom
