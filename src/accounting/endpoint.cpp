#include "accounting/endpoint.h"

#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "net/address_text.h"

namespace loom {

namespace {

bool isSeparator(char c) { return c == ':' || c == '/'; }

// The port and interface pieces of `rest`, the text after the address.
void cutPortAndInterface(std::string_view rest, Endpoint& e) {
  std::string_view* pieces[] = {&e.port, &e.interface};
  for (std::string_view* piece : pieces) {
    // A plain loop: find_first_of would call memchr once per byte.
    std::size_t sep = 0;
    while (sep < rest.size() && !isSeparator(rest[sep])) ++sep;
    if (sep == rest.size()) {
      *piece = rest;
      return;
    }
    *piece = rest.substr(0, sep);
    rest.remove_prefix(sep + 1);
  }
}

}  // namespace

Endpoint cutEndpoint(std::string_view text) {
  Endpoint e;
  std::size_t sep = 0;
  while (sep < text.size() && !isSeparator(text[sep])) ++sep;
  e.address = text.substr(0, sep);
  if (sep < text.size()) cutPortAndInterface(text.substr(sep + 1), e);
  return e;
}

namespace {

// Nearly every address is four groups of one to three digits: their value
// is read while the address's end is looked for, and only other addresses
// take the general conversion.
AddressedEndpoint readEndpointByByte(std::string_view text) {
  AddressedEndpoint e;
  const char* p = text.data();
  const std::size_t n = text.size();
  std::size_t i = 0;
  std::uint32_t v = 0;
  bool plain = true;      // as ipToInt's fast path reads it
  bool canonical = true;  // as canonicalQuad reads it
  for (int group = 0; group < 4; ++group) {
    if (group > 0) {
      if (i == n || p[i] != '.') {
        plain = false;
        break;
      }
      ++i;
    }
    const std::size_t start = i;
    unsigned g = 0;
    while (i < n && i - start < 3 && p[i] >= '0' && p[i] <= '9') {
      g = g * 10 + unsigned(p[i++] - '0');
    }
    if (i == start) {
      plain = false;
      break;
    }
    canonical = canonical && g <= 255 && !(i - start > 1 && p[start] == '0');
    v = (v << 8) | (g & 255u);
  }
  // Digits and dots so far: the address ends at the first separator.
  std::size_t end = i;
  while (end < n && !isSeparator(p[end])) ++end;
  plain = plain && end == i;
  e.address = text.substr(0, end);
  e.ip = plain ? v : ipToInt(e.address);
  e.quad = plain && canonical;
  if (end < n) cutPortAndInterface(text.substr(end + 1), e);
  return e;
}

#if defined(__SSE2__)

// The value of a group of `length` (1 to 3, else anything) digits at q,
// q[0..2] readable: a sum of the three bytes' digits by the weights of
// the length, with no branch on it.
inline unsigned groupValue(const char* q, unsigned length) {
  static constexpr unsigned kWeights[4][3] = {{0, 0, 0}, {1, 0, 0}, {10, 1, 0}, {100, 10, 1}};
  const unsigned* w = kWeights[length & 3];
  const unsigned a = static_cast<unsigned char>(q[0]) - '0';
  const unsigned b = static_cast<unsigned char>(q[1]) - '0';
  const unsigned c = static_cast<unsigned char>(q[2]) - '0';
  return a * w[0] + b * w[1] + c * w[2];
}

// The endpoint of n <= 32 bytes at p, where 32 bytes can be read: the
// separators, dots and digits are found as bit masks, so the usual
// endpoint takes no branch per byte. Gives what readEndpointByByte gives.
AddressedEndpoint readEndpointWide(const char* p, std::size_t n) {
  alignas(16) char bytes[48];
  const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  _mm_store_si128(reinterpret_cast<__m128i*>(bytes), lo);
  _mm_store_si128(reinterpret_cast<__m128i*>(bytes + 16), hi);
  _mm_store_si128(reinterpret_cast<__m128i*>(bytes + 32), _mm_setzero_si128());
  auto bitsOf = [](__m128i l, __m128i h) {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(l)) |
           (static_cast<std::uint32_t>(_mm_movemask_epi8(h)) << 16);
  };
  auto equal = [&](char c) {
    const __m128i v = _mm_set1_epi8(c);
    return bitsOf(_mm_cmpeq_epi8(lo, v), _mm_cmpeq_epi8(hi, v));
  };
  const __m128i below = _mm_set1_epi8('0' - 1);
  const __m128i above = _mm_set1_epi8('9' + 1);
  const std::uint32_t digits =
      bitsOf(_mm_and_si128(_mm_cmpgt_epi8(lo, below), _mm_cmplt_epi8(lo, above)),
             _mm_and_si128(_mm_cmpgt_epi8(hi, below), _mm_cmplt_epi8(hi, above)));
  const std::uint32_t inText = n == 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << n) - 1;
  const std::uint32_t seps = (equal(':') | equal('/')) & inText;

  AddressedEndpoint e;
  const unsigned end = seps != 0 ? static_cast<unsigned>(std::countr_zero(seps))
                                 : static_cast<unsigned>(n);
  e.address = std::string_view(p, end);
  if (seps != 0) {
    const std::uint32_t second = seps & (seps - 1);
    const unsigned portEnd = second != 0 ? static_cast<unsigned>(std::countr_zero(second))
                                         : static_cast<unsigned>(n);
    e.port = std::string_view(p + end + 1, portEnd - end - 1);
    if (second != 0) {
      const std::uint32_t third = second & (second - 1);
      const unsigned ifEnd = third != 0 ? static_cast<unsigned>(std::countr_zero(third))
                                        : static_cast<unsigned>(n);
      e.interface = std::string_view(p + portEnd + 1, ifEnd - portEnd - 1);
    }
  }
  // Four groups of one to three digits between three dots, nothing else.
  const std::uint32_t inAddress = end == 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << end) - 1;
  std::uint32_t dots = equal('.') & inAddress;
  // Three dots: clearing the lowest three leaves none, clearing two leaves one.
  const std::uint32_t twoCleared = dots & (dots - 1) & ((dots & (dots - 1)) - 1);
  bool plain = ((digits | dots) & inAddress) == inAddress && twoCleared != 0 &&
               (twoCleared & (twoCleared - 1)) == 0;
  unsigned from = 0;
  std::uint32_t v = 0;
  bool canonical = true;
  for (int group = 0; group < 4; ++group) {
    const unsigned to = group < 3 ? static_cast<unsigned>(std::countr_zero(dots)) : end;
    dots &= dots - 1;
    const unsigned length = to - from;  // wraps when the dots were not three
    plain &= length - 1 < 3;
    const unsigned g = groupValue(bytes + (from & 31), length);
    canonical &= (g <= 255) & !((length > 1) & (bytes[from & 31] == '0'));
    v = (v << 8) | (g & 255u);
    from = to + 1;
  }
  e.ip = plain ? v : ipToInt(e.address);
  e.quad = plain && canonical;
  return e;
}

#endif

}  // namespace

AddressedEndpoint readEndpoint(std::string_view text) { return readEndpointByByte(text); }

AddressedEndpoint readEndpoint(std::string_view text, std::string_view line) {
#if defined(__SSE2__)
  const auto at = reinterpret_cast<std::uintptr_t>(text.data());
  const auto lineAt = reinterpret_cast<std::uintptr_t>(line.data());
  if (text.size() <= 32 && at >= lineAt && at + 32 <= lineAt + line.size()) {
    return readEndpointWide(text.data(), text.size());
  }
#else
  (void)line;
#endif
  return readEndpointByByte(text);
}

}  // namespace loom
