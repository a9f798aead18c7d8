// The netmask table, address numbers, the two filter forms and containment.
#include <gtest/gtest.h>

#include "net/network_filter.h"

namespace {

using loom::DotMaskBits;
using loom::ipToInt;
using loom::parseNetworkFilter;

// Checks the IPv4 filter code in three layers: the table from dotted netmask to prefix length, the
// conversion of a dotted text to a 32-bit number, and filters built from a text, which
// networkContains compares with address numbers. The table is built once, on first use, and shared
// read-only, since parseNetworkFilter takes it as an argument. ipToInt is lenient and gives
// malformed text a number, whereas parseNetworkFilter refuses malformed filters, so the two have
// separate case lists.
const DotMaskBits& table() {
  static const DotMaskBits t = [] {
    DotMaskBits m;
    loom::buildDotMaskBits(m);
    return m;
  }();
  return t;
}

TEST(DotMaskBits, HoldsTheThirtyThreeContiguousMasks) {
  EXPECT_EQ(table().size(), 33u);
  const std::pair<const char*, int> rows[] = {
      {"0.0.0.0", 0},         {"128.0.0.0", 1},       {"255.0.0.0", 8},
      {"255.128.0.0", 9},     {"255.255.0.0", 16},    {"255.255.254.0", 23},
      {"255.255.255.0", 24},  {"255.255.255.128", 25}, {"255.255.255.252", 30},
      {"255.255.255.254", 31}, {"255.255.255.255", 32}};
  for (const auto& [mask, bits] : rows) {
    ASSERT_EQ(table().count(mask), 1u) << mask;
    EXPECT_EQ(table().at(mask), bits) << mask;
  }
  EXPECT_EQ(table().count("255.255.255.000"), 0u);
  EXPECT_EQ(table().count("255.0.255.0"), 0u);
}

struct IpCase {
  std::string text;
  std::uint32_t number;
};

class IpToInt : public ::testing::TestWithParam<IpCase> {};

TEST_P(IpToInt, GivesTheAddressNumber) {
  EXPECT_EQ(ipToInt(GetParam().text), GetParam().number) << GetParam().text;
}

// Puts the first octet in the top byte, so ip(10, 0, 44, 0) is 0x0a002c00. Arguments are not
// masked and have to stay within 0 to 255.
constexpr std::uint32_t ip(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  return a << 24 | b << 16 | c << 8 | d;
}

// Absent or unreadable parts count as 0, and a fifth part is ignored. Parts are reduced modulo
// 256: 300 gives 44, while -1 and -257 both give 255. Exponents are understood, so 9e1 is 90.
INSTANTIATE_TEST_SUITE_P(
    Cases, IpToInt,
    ::testing::Values(
        IpCase{"192.168.1.10", 3232235786u}, IpCase{"255.255.255.255", 0xffffffffu},
        IpCase{"10.1", ip(10, 1, 0, 0)}, IpCase{"10.0.300.0", ip(10, 0, 44, 0)},
        IpCase{"-1.0.0.0", ip(255, 0, 0, 0)}, IpCase{"", 0}, IpCase{"gw1", 0},
        IpCase{"1..2.3", ip(1, 0, 2, 3)}, IpCase{"1.2.3.4.5", ip(1, 2, 3, 4)},
        IpCase{"1.2.3.4x", ip(1, 2, 3, 4)}, IpCase{"1.2.3.9e1", ip(1, 2, 3, 90)},
        IpCase{"1.2.3.-0", ip(1, 2, 3, 0)}, IpCase{"1.2.3.-257", ip(1, 2, 3, 255)},
        // Past the range of every integer type, and overflowing to infinity.
        IpCase{"1.2.3.1e300", ip(1, 2, 3, 0)}, IpCase{"1.2.3.1e999", ip(1, 2, 3, 0)},
        IpCase{"1.2.3.-1e999", ip(1, 2, 3, 0)},
        IpCase{"1.2.3.18446744073709551873", ip(1, 2, 3, 0)},  // rounds to 2^64 as a double
        IpCase{"300.2.3.4", ip(44, 2, 3, 4)}));

struct FilterCase {
  std::string text;
  std::string netz, bits;
  std::uint32_t intNetz, mask;
};

class ParseFilter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(ParseFilter, GivesNetworkAndPrefix) {
  const auto f = parseNetworkFilter(GetParam().text, table());
  // This has to be an ASSERT, because the lines below dereference the optional.
  ASSERT_TRUE(f) << GetParam().text;
  EXPECT_EQ(f->netz, GetParam().netz);
  EXPECT_EQ(f->bits, GetParam().bits);
  EXPECT_EQ(f->intNetz, GetParam().intNetz);
  EXPECT_EQ(f->mask, GetParam().mask);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseFilter,
    ::testing::Values(
        FilterCase{"10.0.0.0/8", "10.0.0.0", "8", ip(10, 0, 0, 0), 0xff000000u},
        FilterCase{"10.1.2.3/8", "10.1.2.3", "8", ip(10, 0, 0, 0), 0xff000000u},
        FilterCase{"10.0.0.0:255.0.0.0", "10.0.0.0", "8", ip(10, 0, 0, 0), 0xff000000u},
        FilterCase{"10.0.0.0:255.255.255.0", "10.0.0.0", "24", ip(10, 0, 0, 0), 0xffffff00u},
        FilterCase{"10.0.300.0/24", "10.0.300.0", "24", ip(10, 0, 44, 0), 0xffffff00u},
        FilterCase{"192.168.1.7/32", "192.168.1.7", "32", ip(192, 168, 1, 7), 0xffffffffu},
        FilterCase{"1.2.3.4/0", "1.2.3.4", "0", 0, 0},
        FilterCase{"1.2.3.4:0.0.0.0", "1.2.3.4", "0", 0, 0},
        // The digits as written are what the diagnostic shows.
        FilterCase{"10.0.0.0/0008", "10.0.0.0", "0008", ip(10, 0, 0, 0), 0xff000000u}));

class MalformedFilter : public ::testing::TestWithParam<std::string> {};

TEST_P(MalformedFilter, IsRefused) {
  EXPECT_FALSE(parseNetworkFilter(GetParam(), table())) << GetParam();
}

// The explicit length 11 keeps the final NUL, which a const char* would lose. 4294967304 is 2^32 +
// 8 and would pass as 8 if the prefix wrapped at 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedFilter,
    ::testing::Values("10.0.0.0 /8", "10.0.0.0/ 8", " 10.0.0.0/8", "10.0.0.0/8 ", "10.0.0/8",
                      "10.0.0.0/", "/8", "10.0.0.0", "10.0.0.0-10.0.0.255", "host.example", "",
                      "10.0.0.0/8/9", "10.0.0.0/+8", "10.0.0.0/-1", "-10.0.0.0/8",
                      "10.0.0.0/0x8", "10.0.0.0:255.0.0", "10.0.0.0:255.0.0.0/8",
                      "10.0.0.0\n/8", "10.0.0.0/8\n", std::string("10.0.0.0/8\0", 11),
                      "１0.0.0.0/8",
                      // A prefix above 32 would name one address; a mask outside
                      // the table would name every address.
                      "10.0.0.0/33", "10.0.0.0/4294967304", "10.0.0.0/99999999999999999999",
                      "10.0.0.0:255.255.255.000", "10.0.0.0:255.0.255.0",
                      "10.0.0.0:0255.0.0.0"));

TEST(NetworkContains, BlockBoundaries) {
  struct Case {
    const char* filter;
    const char* address;
    bool inside;
  } cases[] = {
      {"10.0.0.0/8", "10.0.0.0", true},        {"10.0.0.0/8", "10.255.255.255", true},
      {"10.0.0.0/8", "11.0.0.0", false},       {"10.0.0.0/8", "9.255.255.255", false},
      {"10.1.2.3/8", "10.255.255.255", true},  {"10.1.2.3/8", "11.0.0.0", false},
      {"0.0.0.0/0", "", true},                 {"0.0.0.0/0", "255.255.255.255", true},
      {"192.168.1.7/32", "192.168.1.7", true}, {"192.168.1.7/32", "192.168.1.8", false},
      {"192.168.1.7/32", "192.168.1.6", false}, {"10.0.0.0:255.255.255.0", "10.0.0.255", true},
      {"10.0.0.0:255.255.255.0", "10.0.1.0", false},
      {"10.0.300.0/24", "10.0.44.9", true},    {"1.0.0.0/31", "1.0.0.1", true},
      {"1.0.0.0/31", "1.0.0.2", false},        {"128.0.0.0/1", "127.255.255.255", false},
  };
  for (const Case& c : cases) {
    const auto f = parseNetworkFilter(c.filter, table());
    ASSERT_TRUE(f) << c.filter;
    EXPECT_EQ(loom::networkContains(*f, ipToInt(c.address)), c.inside)
        << c.filter << " " << c.address;
  }
}

}  // namespace
