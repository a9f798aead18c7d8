/*
 * Turns a host's hours and key lists into byte strings, and hours back again. Shifts fix the byte
 * order, so the stored form does not depend on the machine. The reading helpers move the caller's
 * position `at` forward and return false where the data ends too soon.
 */
#include "history/host_detail.h"

#include <bit>
#include <cstdint>

namespace loom {

namespace packing {

void putDouble(std::string& out, double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(bits >> (8 * i)));
}

bool getDouble(std::string_view in, std::size_t& at, double& value) {
  // The first test keeps the subtraction from wrapping when `at` is already past the end.
  if (at > in.size() || in.size() - at < 8) return false;
  std::uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) {
    bits |= std::uint64_t{static_cast<unsigned char>(in[at + static_cast<std::size_t>(i)])}
            << (8 * i);
  }
  at += 8;
  value = std::bit_cast<double>(bits);
  return true;
}

bool getLength(std::string_view in, std::size_t& at, std::size_t& length) {
  length = 0;
  // Reads at most five bytes, 35 bits. A length of 300 is stored as AC 02: 0x2C + (2 << 7) = 44 +
  // 256.
  for (int shift = 0; at < in.size() && shift < 35; shift += 7) {
    const auto c = static_cast<unsigned char>(in[at++]);
    length |= std::size_t{c & 0x7Fu} << shift;
    // A length beyond the bytes left is refused, so a caller can take that many without passing
    // the end.
    if ((c & 0x80u) == 0) return length <= in.size() - at;
  }
  return false;
}

}  // namespace packing

// With bytes in hours 0 and 5 the mask is 0x21 and the result is 3 + 2 * 8 = 19 bytes long.
std::string packHours(const std::array<double, 24>& hours) {
  std::uint32_t mask = 0;
  for (std::size_t h = 0; h < 24; ++h) {
    if (hours[h] != 0) mask |= std::uint32_t{1} << h;
  }
  std::string out;
  out.reserve(3 + 8 * static_cast<std::size_t>(std::popcount(mask)));
  for (int i = 0; i < 3; ++i) out.push_back(static_cast<char>(mask >> (8 * i)));
  for (std::size_t h = 0; h < 24; ++h) {
    if (hours[h] != 0) packing::putDouble(out, hours[h]);
  }
  return out;
}

std::string packKeyBytes(const std::vector<KeyBytes>& list) {
  std::size_t size = 0;
  for (const auto& [text, bytes] : list) size += text.size() + 10;
  std::string out;
  out.reserve(size);
  for (const auto& [text, bytes] : list) {
    // The loop has no condition because an empty text still needs its one length byte, 0.
    for (std::size_t n = text.size();; n >>= 7) {
      if (n < 0x80) {
        out.push_back(static_cast<char>(n));
        break;
      }
      out.push_back(static_cast<char>(0x80 | (n & 0x7F)));
    }
    out.append(text);
    packing::putDouble(out, bytes);
  }
  return out;
}

bool unpackHours(std::string_view packed, std::array<double, 24>& hours) {
  hours.fill(0);
  // An empty value reads as a day without bytes; one or two bytes cannot hold the mask.
  if (packed.size() < 3) return packed.empty();
  std::uint32_t mask = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    mask |= std::uint32_t{static_cast<unsigned char>(packed[i])} << (8 * i);
  }
  std::size_t at = 3;
  for (std::size_t h = 0; h < 24; ++h) {
    if ((mask & (std::uint32_t{1} << h)) != 0 && !packing::getDouble(packed, at, hours[h])) {
      return false;
    }
  }
  // Bytes left over after the last marked hour mean a damaged value.
  return at == packed.size();
}

}  // namespace loom
