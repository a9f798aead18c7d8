#include "accounting/field_cutter.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace loom {

namespace {

#if defined(__SSE2__)

// Bit i set where p[i] is a space, for the 64 bytes from p.
inline std::uint64_t spaceMask(const char* p) {
  const __m128i spaces = _mm_set1_epi8(' ');
  std::uint64_t mask = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    const auto bits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, spaces)));
    mask |= std::uint64_t{bits} << (16 * k);
  }
  return mask;
}

// The spaces of the `rest` (< 64) bytes from p, every bit from `rest` on
// set as if the line went on with spaces. The bytes are loaded without
// reading past p + rest: as the last 64 of the line when it has that many
// (`lineStart` .. p + rest), else through a copy.
inline std::uint64_t tailSpaceMask(const char* lineStart, const char* p, std::size_t rest) {
  const std::uint64_t beyond = ~std::uint64_t{0} << rest;
  if (p + rest - lineStart >= 64) {
    return (spaceMask(p + rest - 64) >> (64 - rest)) | beyond;
  }
  char copy[64];
  std::memcpy(copy, p, rest);
  return spaceMask(copy) | beyond;
}

// Fields are cut 64 bytes at a time: a field starts at a byte that is no
// space after a space, and ends at a space after a byte that is none. The
// line is taken as if a space came before it, so a first field that starts
// at once starts at byte 0.
inline std::size_t cutFrom(std::string_view zeile, std::size_t first, Fields& felder) {
  const char* const base = zeile.data();
  const std::size_t len = zeile.size();
  std::size_t n = first;
  std::uint64_t carry = 1;  // the byte before the block was a space
  bool inField = false;
  std::size_t start = 0;
  for (std::size_t at = 0; at < len; at += 64) {
    const std::size_t rest = len - at;
    const std::uint64_t spaces =
        rest >= 64 ? spaceMask(base + at) : tailSpaceMask(base, base + at, rest);
    const std::uint64_t before = (spaces << 1) | carry;
    carry = spaces >> 63;
    std::uint64_t starts = ~spaces & before;
    std::uint64_t ends = spaces & ~before;
    for (;;) {
      if (!inField) {
        if (starts == 0) break;
        start = at + static_cast<std::size_t>(__builtin_ctzll(starts));
        starts &= starts - 1;
        inField = true;
      }
      if (ends == 0) break;
      const std::size_t end = at + static_cast<std::size_t>(__builtin_ctzll(ends));
      ends &= ends - 1;
      felder[n++] = std::string_view(base + start, end - start);
      inField = false;
      if (n == kFieldCount) return n;
    }
  }
  // A field that runs to a line end on a 64-byte edge.
  if (inField) felder[n++] = std::string_view(base + start, len - start);
  return n;
}

#else

inline std::size_t cutFrom(std::string_view zeile, std::size_t first, Fields& felder) {
  const char* const base = zeile.data();
  const std::size_t len = zeile.size();
  std::size_t n = first;
  std::size_t i = 0;
  while (n < kFieldCount) {
    while (i < len && base[i] == ' ') ++i;
    if (i == len) break;
    const std::size_t start = i;
    while (i < len && base[i] != ' ') ++i;
    felder[n++] = std::string_view(base + start, i - start);
  }
  return n;
}

#endif

}  // namespace

// A leading space ends an empty field 0; after it the run of spaces only
// separates.
std::size_t cutFields(std::string_view zeile, Fields& felder) {
  std::size_t n = 0;
  if (!zeile.empty() && zeile.front() == ' ') felder[n++] = zeile.substr(0, 0);
  n = cutFrom(zeile, n, felder);
  for (std::size_t f = n; f < kFieldCount; ++f) felder[f] = std::string_view();
  return n;
}

std::size_t cutFieldsFrom(std::string_view rest, std::size_t first, Fields& felder) {
  const std::size_t n = cutFrom(rest, first, felder);
  for (std::size_t f = n; f < kFieldCount; ++f) felder[f] = std::string_view();
  return n;
}

}  // namespace loom
