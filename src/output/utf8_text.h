#pragma once
// Log texts are bytes in no declared encoding. The machine-readable
// documents are UTF-8, so every text goes through one mapping: each
// well-formed UTF-8 sequence stays as it is, and every other byte is taken
// as the Latin-1 character of its value (U+0080 to U+00FF, two bytes in
// UTF-8). ASCII stays ASCII; the mapping never fails.

#include <cstddef>
#include <string>
#include <string_view>

namespace loom {

// Length (2 to 4) of the well-formed UTF-8 sequence starting `s`, whose
// first byte is 0x80 or above; 0 when none starts there (a stray
// continuation byte, an overlong form, a surrogate, a code point above
// U+10FFFF, a cut sequence).
std::size_t utf8SequenceLength(std::string_view s);

// Appends the two UTF-8 bytes of the Latin-1 character `byte` (0x80..0xFF).
inline void appendLatin1(std::string& out, unsigned char byte) {
  out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
  out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
}

// Appends `bytes` through the mapping.
void appendAsUtf8(std::string& out, std::string_view bytes);

}  // namespace loom
