// The packed form of a host's day: what goes in comes back bit for bit,
// and a value cut short or overrun is told apart from a whole one.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "history/host_detail.h"

namespace {

using loom::KeyBytes;

std::vector<KeyBytes> unpacked(const std::string& packed, bool* whole) {
  std::vector<KeyBytes> list;
  *whole = loom::unpackKeyBytes(packed, [&list](std::string_view text, double bytes) {
    list.emplace_back(text, bytes);
  });
  return list;
}

TEST(HostDetail, ListsComeBackBitForBit) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<std::vector<KeyBytes>> cases = {
      {},
      {{"", 0}},
      {{"80", 1234}, {"443", 5e15}, {"tcp/8080", 0.5}},
      // Texts of any bytes; lengths that take one, two and three bytes.
      {{std::string("a\0b\xff", 4), -0.0}, {std::string(127, 'x'), 1}},
      {{std::string(128, 'y'), std::numeric_limits<double>::infinity()}},
      {{std::string(20000, 'z'), nan}, {"after", 7}},
  };
  for (const auto& list : cases) {
    const std::string packed = loom::packKeyBytes(list);
    bool whole = false;
    const std::vector<KeyBytes> back = unpacked(packed, &whole);
    EXPECT_TRUE(whole);
    ASSERT_EQ(back.size(), list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
      EXPECT_EQ(back[i].first, list[i].first);
      EXPECT_EQ(std::bit_cast<std::uint64_t>(back[i].second),
                std::bit_cast<std::uint64_t>(list[i].second));
    }
  }
  // The documented layout: length, text, little-endian double.
  EXPECT_EQ(loom::packKeyBytes({{"ab", 1.0}}),
            std::string("\x02" "ab" "\x00\x00\x00\x00\x00\x00\xf0\x3f", 11));
  EXPECT_EQ(loom::packKeyBytes({{std::string(200, 'q'), 0}}).substr(0, 2), "\xc8\x01");
}

TEST(HostDetail, HoursKeepOnlyTheHoursWithBytes) {
  std::array<double, 24> hours{};
  EXPECT_EQ(loom::packHours(hours), std::string(3, '\0'));
  hours[0] = 5;
  hours[23] = 1e12;
  const std::string packed = loom::packHours(hours);
  EXPECT_EQ(packed.size(), 3u + 16u);
  EXPECT_EQ(packed.substr(0, 3), std::string("\x01\x00\x80", 3));
  std::array<double, 24> back{};
  back.fill(9);
  EXPECT_TRUE(loom::unpackHours(packed, back));
  EXPECT_EQ(back, hours);
}

TEST(HostDetail, AValueCutShortOrOverrunIsDamaged) {
  std::array<double, 24> hours{};
  hours[3] = 1;
  const std::string packedHours = loom::packHours(hours);
  const std::string packedList = loom::packKeyBytes({{"http", 10}, {"ssh", 20}});
  for (std::size_t cut = 1; cut < packedHours.size(); ++cut) {
    EXPECT_FALSE(loom::unpackHours(packedHours.substr(0, cut), hours)) << cut;
  }
  EXPECT_FALSE(loom::unpackHours(packedHours + "x", hours));
  for (std::size_t cut = 1; cut < packedList.size(); ++cut) {
    if (cut == 13) continue;  // the end of the first entry: a whole list of one
    bool whole = true;
    unpacked(packedList.substr(0, cut), &whole);
    EXPECT_FALSE(whole) << cut;
  }
  // A length beyond the value, and one that never ends.
  bool whole = true;
  unpacked(std::string("\x7f" "abc", 4), &whole);
  EXPECT_FALSE(whole);
  unpacked(std::string(8, '\xff'), &whole);
  EXPECT_FALSE(whole);
}

}  // namespace
