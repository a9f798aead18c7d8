/*
 * Copies text through unchanged where it is ASCII or well-formed UTF-8 and rewrites each remaining
 * byte as a two-byte character, so the result is valid UTF-8 for any input.
 */
#include "output/utf8_text.h"

namespace loom {

namespace {
bool inRange(unsigned char c, unsigned char low, unsigned char high) {
  return c >= low && c <= high;
}
}  // namespace

// `s` must not be empty, as its first byte is read unchecked.
std::size_t utf8SequenceLength(std::string_view s) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = at(0);
  // Second-byte ranges that rule out overlong forms, surrogates and code
  // points above U+10FFFF.
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;
  if (inRange(lead, 0xC2, 0xDF)) {
    length = 2;
  } else if (inRange(lead, 0xE0, 0xEF)) {
    length = 3;
    // E0 80 80 would be an overlong form of U+0000, so the second byte starts at A0.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (inRange(lead, 0xF0, 0xF4)) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The size is tested first, so a cut sequence is never read past its end.
  if (s.size() < length || !inRange(at(1), low, high)) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!inRange(at(i), 0x80, 0xBF)) return 0;
  }
  return length;
}

void appendAsUtf8(std::string& out, std::string_view bytes) {
  std::size_t start = 0, i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    if (std::size_t n = utf8SequenceLength(bytes.substr(i))) {
      i += n;
      continue;
    }
    // Flushes the unchanged run before the stray byte: for 61 E9 62 it appends 61, then C3 A9, and
    // a new run starts at 62.
    out.append(bytes.substr(start, i - start));
    appendLatin1(out, c);
    start = ++i;
  }
  out.append(bytes.substr(start));
}

}  // namespace loom
