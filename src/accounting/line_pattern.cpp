#include "accounting/line_pattern.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <re2/re2.h>

#include "output/fatal.h"

namespace loom {

namespace {

bool isMeta(char c) { return std::strchr("\\.+*?()|[]{}^$", c) != nullptr && c != '\0'; }

// Long dotted patterns go to the engine, which stays linear in the text.
constexpr std::size_t kMaxDottedLength = 64;

}  // namespace

LinePattern::LinePattern(std::string pattern, std::string runLogLine)
    : pattern_(std::move(pattern)), runLogLine_(std::move(runLogLine)) {}

LinePattern::~LinePattern() = default;

void LinePattern::compile() {
  RE2::Options options;
  options.set_log_errors(false);
  // Log lines are bytes, not UTF-8: "." is any one byte.
  options.set_encoding(RE2::Options::EncodingLatin1);
  auto re = std::make_unique<RE2>(pattern_, options);
  if (!re->ok()) {
    throw FatalStop("Error: Incorrect regular expression \"" + pattern_ + "\": " + re->error() +
                        "\n",
                    runLogLine_);
  }
  // Router names and dates are nearly always plain text or text with "."
  // (15.01.1999); those are matched by hand, as the engine's per-call cost
  // dominates on short lines.
  bool dots = false;
  bool plain = true;
  for (char c : pattern_) {
    if (c == '.') {
      dots = true;
    } else if (isMeta(c)) {
      plain = false;
    }
  }
  if (plain && !dots) {
    kind_ = Kind::Literal;
  } else if (plain && pattern_.size() <= kMaxDottedLength &&
             pattern_.find_first_not_of('.') != std::string::npos) {
    kind_ = Kind::LiteralWithDots;
    // Words of the pattern's first 16 bytes, first byte lowest, for texts
    // of at most 16 bytes such as the date field.
    for (std::size_t i = 0; i < pattern_.size() && i < 16; ++i) {
      const std::uint64_t byte = std::uint64_t{0xFF} << (8 * (i % 8));
      if (pattern_[i] == '.') {
        dots_[i / 8] |= byte;
      } else {
        bytes_[i / 8] |= byte & (std::uint64_t{static_cast<unsigned char>(pattern_[i])}
                                 << (8 * (i % 8)));
        care_[i / 8] |= byte;
      }
    }
  } else {
    kind_ = Kind::Regex;
    re_ = std::move(re);
  }
}

bool LinePattern::searchLiteral(std::string_view text) const {
  // memchr to each candidate first byte, then compare: much cheaper per
  // call than memmem on lines of a hundred bytes.
  const std::size_t m = pattern_.size();
  if (m == 0) return true;
  const char* p = text.data();
  std::size_t n = text.size();
  while (n >= m) {
    const char* c = static_cast<const char*>(std::memchr(p, pattern_[0], n - m + 1));
    if (c == nullptr) return false;
    // Router names are short: compared inline rather than by a call.
    bool differs = false;
    for (std::size_t i = 1; i < m; ++i) differs |= c[i] != pattern_[i];
    if (!differs) return true;
    n -= static_cast<std::size_t>(c - p) + 1;
    p = c + 1;
  }
  return false;
}

bool LinePattern::searchWithDots(std::string_view text) const {
  const std::size_t m = pattern_.size();
  if (text.size() < m) return false;
  if (std::endian::native == std::endian::little && m <= 16 && text.size() >= 8 &&
      text.size() <= 16) {
    return searchShort(text);
  }
  const char* p = pattern_.data();
  // Candidates are found by the first byte that is not ".".
  const std::size_t k = pattern_.find_first_not_of('.');
  const char* const last = text.data() + (text.size() - m);  // last possible start
  const char* t = text.data();
  while (t <= last) {
    const void* hit = std::memchr(t + k, p[k], static_cast<std::size_t>(last - t) + 1);
    if (hit == nullptr) return false;
    t = static_cast<const char*>(hit) - k;
    std::size_t i = 0;
    // "." takes any byte but a line end, which a line never holds.
    while (i < m && (p[i] == '.' ? t[i] != '\n' : p[i] == t[i])) ++i;
    if (i == m) return true;
    ++t;
  }
  return false;
}

namespace {

// True when a byte of x is 0.
inline bool hasZeroByte(std::uint64_t x) {
  return ((x - 0x0101010101010101) & ~x & 0x8080808080808080) != 0;
}

inline std::uint64_t load64(const char* p) {
  std::uint64_t x;
  std::memcpy(&x, p, 8);
  return x;
}

}  // namespace

// A text of 8 to 16 bytes against a dotted pattern of up to 16: the text
// copied into words (first byte lowest), each start compared word-wise,
// without a branch per byte.
bool LinePattern::searchShort(std::string_view text) const {
  const std::size_t n = text.size();
  char buf[32] = {};
  std::memcpy(buf, text.data(), 8);
  std::memcpy(buf + n - 8, text.data() + n - 8, 8);
  constexpr std::uint64_t kLineEnds = 0x0A0A0A0A0A0A0A0A;
  for (std::size_t t = 0; t + pattern_.size() <= n; ++t) {
    const std::uint64_t w0 = load64(buf + t);
    const std::uint64_t w1 = load64(buf + t + 8);
    const bool same = (((w0 ^ bytes_[0]) & care_[0]) | ((w1 ^ bytes_[1]) & care_[1])) == 0;
    // "." takes any byte but a line end.
    const bool lineEnd = hasZeroByte((w0 ^ kLineEnds) | ~dots_[0]) ||
                         hasZeroByte((w1 ^ kLineEnds) | ~dots_[1]);
    if (same && !lineEnd) return true;
  }
  return false;
}

bool LinePattern::searchRegex(std::string_view text) const {
  return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), *re_);
}

}  // namespace loom
