// A stored host day's packed values (history/host_detail.h) as a damaged or
// hostile row may hold them: reading never runs past the value, what is
// read packs and reads back the same, and lists and hours made from the
// input read back exactly as they were packed.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_runs.h"
#include "fuzz_targets.h"
#include "history/host_detail.h"

namespace loomfuzz {

namespace {

using Entries = std::vector<loom::KeyBytes>;

// Doubles compared by their bits, so that a NaN equals itself.
bool sameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

bool sameEntries(const Entries& a, const Entries& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].first != b[i].first || !sameBits(a[i].second, b[i].second)) return false;
  }
  return true;
}

// The packed hours hold only hours with bytes: 0 and -0 read back as 0.
bool sameHours(const std::array<double, 24>& a, const std::array<double, 24>& b) {
  for (std::size_t h = 0; h < 24; ++h) {
    if (a[h] == 0 ? b[h] != 0 || std::signbit(b[h]) : !sameBits(a[h], b[h])) return false;
  }
  return true;
}

// Reads a list; false for a damaged one. The texts lie inside the value.
bool readList(std::string_view packed, Entries& entries) {
  entries.clear();
  return loom::unpackKeyBytes(packed, [&](std::string_view text, double bytes) {
    LOOMFUZZ_CHECK(text.data() >= packed.data() &&
                   text.data() + text.size() <= packed.data() + packed.size());
    entries.emplace_back(std::string(text), bytes);
  });
}

double doubleAt(std::string_view in, std::size_t at) {
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    const std::size_t k = at + i;
    bits |= std::uint64_t{k < in.size() ? static_cast<unsigned char>(in[k]) : 0u} << (8 * i);
  }
  return std::bit_cast<double>(bits);
}

}  // namespace

int hostDay(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxFilterInput) return 0;
  const std::string_view in(reinterpret_cast<const char*>(data), size);

  // The input as a stored list: each entry takes at least 9 bytes.
  Entries entries;
  const bool whole = readList(in, entries);
  LOOMFUZZ_CHECK(entries.size() <= in.size() / 9);
  if (whole) {
    Entries again;
    LOOMFUZZ_CHECK(readList(loom::packKeyBytes(entries), again));
    LOOMFUZZ_CHECK(sameEntries(entries, again));
  }

  // The input as stored hours.
  std::array<double, 24> hours{};
  if (loom::unpackHours(in, hours)) {
    std::array<double, 24> again{};
    LOOMFUZZ_CHECK(loom::unpackHours(loom::packHours(hours), again));
    LOOMFUZZ_CHECK(sameHours(hours, again));
  }

  // Values made from the input: entries of a length byte, that many bytes
  // of text (up to 300, so long lengths take two bytes) and 8 bytes.
  Entries made;
  for (std::size_t at = 0; at < in.size();) {
    const std::size_t length =
        std::min<std::size_t>((static_cast<unsigned char>(in[at]) * 3u) % 301u, in.size() - at - 1);
    ++at;
    made.emplace_back(std::string(in.substr(at, length)), doubleAt(in, at + length));
    at += length + 8;
  }
  Entries readBack;
  LOOMFUZZ_CHECK(readList(loom::packKeyBytes(made), readBack));
  LOOMFUZZ_CHECK(sameEntries(made, readBack));
  std::array<double, 24> madeHours{};
  for (std::size_t h = 0; h < 24; ++h) madeHours[h] = doubleAt(in, 8 * h);
  std::array<double, 24> hoursBack{};
  LOOMFUZZ_CHECK(loom::unpackHours(loom::packHours(madeHours), hoursBack));
  LOOMFUZZ_CHECK(sameHours(madeHours, hoursBack));
  return 0;
}

}  // namespace loomfuzz
