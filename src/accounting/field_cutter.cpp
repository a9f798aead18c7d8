#include "accounting/field_cutter.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace loom {

namespace {

// Called for each space of the line in order. A space that directly
// follows the field start belongs to a run and ends nothing, except a
// space at the very start, which ends an empty field 0.
struct Cutter {
  const char* base;
  Fields& felder;
  std::size_t n = 0;
  std::size_t start = 0;

  // False once field 16 is cut.
  bool space(std::size_t s) {
    if (s > start || n == 0) {
      felder[n++] = std::string_view(base + start, s - start);
      if (n == kFieldCount) return false;
    }
    start = s + 1;
    return true;
  }
};

// Inlined into both entry points, so the usual whole-line cut keeps its
// constant start.
[[gnu::always_inline]] inline std::size_t cutFrom(std::string_view zeile, std::size_t first,
                                                  Fields& felder) {
  Cutter cut{zeile.data(), felder, first};
  const std::size_t len = zeile.size();
  std::size_t i = 0;
  bool more = true;
#if defined(__SSE2__)
  // Sixteen bytes per step: a bit mask of the spaces, walked bit by bit.
  const __m128i spaces = _mm_set1_epi8(' ');
  for (; more && i + 16 <= len; i += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cut.base + i));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, spaces)));
    while (more && mask != 0) {
      more = cut.space(i + static_cast<std::size_t>(__builtin_ctz(mask)));
      mask &= mask - 1;
    }
  }
#endif
  for (; more && i < len; ++i) {
    if (cut.base[i] == ' ') more = cut.space(i);
  }
  if (more && cut.start < len) felder[cut.n++] = zeile.substr(cut.start);
  for (std::size_t f = cut.n; f < kFieldCount; ++f) felder[f] = std::string_view();
  return cut.n;
}

}  // namespace

std::size_t cutFields(std::string_view zeile, Fields& felder) { return cutFrom(zeile, 0, felder); }

std::size_t cutFieldsFrom(std::string_view rest, std::size_t first, Fields& felder) {
  return cutFrom(rest, first, felder);
}

}  // namespace loom
