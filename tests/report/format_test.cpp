// Number and name formatting: byte counts, shares, fields, escaping, and
// the name and service lookups with their counters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

#include "figures/format.h"
#include "figures/name_lookup.h"
#include "figures/names.h"
#include "figures/names.h"
#include "support/test_support.h"

namespace {

using loom::formatByteCount;
using loom::percentOfTotal;

// Each case pairs a number with the one spelling that all three entry points must agree on: the
// double overload, the text overload and the buffer used by the listings.
struct ByteCase {
  double value;
  const char* written;
};

class ByteCount : public ::testing::TestWithParam<ByteCase> {};

// Grouping works on text, not on the number. The double becomes text of at most 15 significant
// digits, then each run of digits gets a point before every third digit counted from its right
// end. Thus 1234567890123456 becomes 1.23456789012346e+15, whose 14-digit fraction splits into
// 23.456.789.012.346.
TEST_P(ByteCount, GroupsDigitRunsOfTheTextForm) {
  EXPECT_EQ(formatByteCount(GetParam().value), GetParam().written);
  // The same through the text form (the top-ten formats its group keys).
  EXPECT_EQ(formatByteCount(loom::textForm(GetParam().value)), GetParam().written);
  // And in a buffer of its own, as the listings write it.
  EXPECT_EQ(loom::ByteCountText(GetParam().value).view(), GetParam().written);
}

// The cases surround the switch to exponent form: 999999999999999 still has 15 digits and is
// grouped, 1e15 needs 16 and turns into 1e+15. Signs, the decimal point, the exponent and inf pass
// through unchanged, and 0.000123 shows that leading zeros of a fraction are grouped too.
INSTANTIATE_TEST_SUITE_P(
    Cases, ByteCount,
    ::testing::Values(ByteCase{0, "0"}, ByteCase{999, "999"}, ByteCase{1000, "1.000"},
                      ByteCase{999999, "999.999"}, ByteCase{1000000, "1.000.000"},
                      ByteCase{1234567, "1.234.567"}, ByteCase{4294967296, "4.294.967.296"},
                      ByteCase{999999999999999, "999.999.999.999.999"},
                      ByteCase{1e15, "1e+15"},
                      ByteCase{1234567890123456, "1.23.456.789.012.346e+15"},
                      ByteCase{1e20, "1e+20"}, ByteCase{1.5, "1.5"},
                      ByteCase{12345678.25, "12.345.678.25"}, ByteCase{-1234, "-1.234"},
                      ByteCase{-0.0, "-0"}, ByteCase{0.000123, "0.000.123"},
                      ByteCase{INFINITY, "inf"}));

TEST(ByteCount, TextFormIsPercentPointFifteenG) {
  EXPECT_EQ(loom::textForm(4000), "4000");
  EXPECT_EQ(loom::textForm(1e15), "1e+15");
  EXPECT_EQ(loom::textForm(1234567890123456), "1.23456789012346e+15");
  EXPECT_EQ(loom::textForm(0.1), "0.1");
  // Text that is no number keeps everything but its digit runs.
  EXPECT_EQ(formatByteCount(std::string_view("ab1234cd56789")), "ab1.234cd56.789");
  // Empty text has no digit run, so it stays empty and does not become a zero.
  EXPECT_EQ(formatByteCount(std::string_view("")), "");
}

// Puts the parentheses and percent sign around the bare number that appendPercent appends, so that
// the padding of the field is visible in the expected texts.
std::string percent(double p) {
  std::string s;
  loom::appendPercent(s, p);
  return "(" + s + "%)";
}

// Six columns are a minimum, not a limit: 12.5 gets one leading space, 100.00 fills the field and
// 1e6 runs to ten characters. A share that is small but not zero may still print as 0.00.
TEST(Share, WrittenWithSixColumnsAndTwoDecimals) {
  EXPECT_EQ(percent(12.5), "( 12.50%)");
  EXPECT_EQ(percent(percentOfTotal(1, 3)), "( 33.33%)");
  EXPECT_EQ(percent(percentOfTotal(1754000, 1754000)), "(100.00%)");
  EXPECT_EQ(percent(0.004), "(  0.00%)");
  EXPECT_EQ(percent(percentOfTotal(1, 1000000)), "(  0.00%)");
  EXPECT_EQ(percent(1e6), "(1000000.00%)");
}

// Every share is written exactly as "%6.2f" writes it, halfway cases and
// values past the six columns included.
TEST(Share, WrittenAsPrintfWritesIt) {
  // 0.125 is an exact tie in binary, while 0.135 and 2.675 are merely close to one, so rounding
  // must look at the stored value and not at the decimal spelling. The negative values near zero
  // check that the sign survives rounding to -0.00.
  std::vector<double> values = {0.125,  0.135,  2.675, 1.005, 99.995, 0.005,  0.015,
                                -0.0,   -0.004, -12.5, 1e-7,  1e20,   -1e300, 1e300,
                                NAN,    -NAN,   INFINITY, -INFINITY, 5e-324};
  // The fixed seed yields the same values on each run, so a mismatch can be reproduced.
  std::mt19937_64 rng(5);
  for (int i = 0; i < 20000; ++i) {
    // Thousandths from 0 to 99.999. Those ending in .125, .375, .625 or .875 are stored exactly
    // and are true ties.
    values.push_back(static_cast<double>(rng() % 100000) / 1000.0);  // many exact ties
    // The shift leaves 53 random bits, the full precision of a double, and the scaling by 2^-46
    // spreads them over 0 up to but not including 128, across the change from five to six
    // characters.
    values.push_back(std::ldexp(static_cast<double>(rng() >> 11), -46));
    // Adding 1 keeps the total above zero. The part may exceed the total, so shares far above 100
    // occur as well.
    values.push_back(percentOfTotal(static_cast<double>(rng() % 1000000),
                                    static_cast<double>(1 + rng() % 1000000)));
  }
  for (double v : values) {
    // The longest text comes from -1e300: a sign, 301 digits, the point and two decimals make 305
    // characters, well within the buffer.
    char want[512];
    std::snprintf(want, sizeof want, "%6.2f", v);
    std::string got;
    loom::appendPercent(got, v);
    EXPECT_EQ(got, want) << v;
  }
}

TEST(Share, DividesFirstWhichDecidesTheRoundingBoundary) {
  // 100 / 96 * 15 is 15.625000000000002, 100 * 15 / 96 exactly 15.625.
  EXPECT_EQ(percentOfTotal(15, 96), 100.0 / 96 * 15);
  // The exact tie 15.625 would round to the even digit and print 15.62; the tiny excess from
  // dividing first lifts it to 15.63. Reordering the arithmetic would therefore change printed
  // reports.
  EXPECT_EQ(percent(percentOfTotal(15, 96)), "( 15.63%)");
  EXPECT_EQ(percent(percentOfTotal(27, 96)), "( 28.13%)");
}

// Without a special case for a zero total, 100 / 0 * 0 would be NaN and 100 / 0 * 5 infinite, and
// both would show up in the report.
TEST(Share, ZeroTotalGivesZero) {
  EXPECT_EQ(percentOfTotal(0, 0), 0.0);
  EXPECT_EQ(percentOfTotal(5, 0), 0.0);
  EXPECT_EQ(percent(percentOfTotal(0, 0)), "(  0.00%)");
}

// The width given to appendRight is a minimum: "abc" in 5 gets two spaces, while "toolong" in 3 is
// written whole and pushes the line wider. Names are the opposite and lose what lies beyond 29
// characters.
TEST(Fields, RightAlignNeverCutAndNamesCutAt29) {
  std::string s;
  loom::appendRight(s, "abc", 5);
  loom::appendRight(s, "toolong", 3);
  EXPECT_EQ(s, "  abctoolong");
  // The second name goes on with digits after its 29 letters, so a cut one place too late would
  // show a 0.
  const std::string n29(29, 'x'), n40 = std::string(29, 'y') + "0123456789";
  EXPECT_EQ(loom::cutName(n29), n29);
  EXPECT_EQ(loom::cutName(n40), std::string(29, 'y'));
  EXPECT_EQ(loom::cutName(""), "");
}

// The ampersands of the inserted entities must not be escaped again: "<" ends as "&lt;", not as
// "&amp;lt;".
TEST(Fields, HtmlEscapesMarkupCharacters) {
  std::string s;
  loom::appendHtml(s, "<a href=\"x\">Tom & Jerry's</a>");
  EXPECT_EQ(s, "&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry&#39;s&lt;/a&gt;");
  s.clear();
  loom::appendHtml(s, "host-1.example.org 0 (BRICK)");
  EXPECT_EQ(s, "host-1.example.org 0 (BRICK)");
}

// Markup is looked for a word of eight bytes at a time, the last word
// overlapping the one before it and short texts packed into one: one
// markup character at every place of texts from 0 to 20 bytes.
TEST(Fields, HtmlEscapesMarkupAtEveryPlace) {
  const std::pair<char, std::string> markup[] = {
      {'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'"', "&quot;"}, {'\'', "&#39;"}};
  // Lengths up to 20 pass both 8 and 16, so texts shorter than a word, of whole words and with a
  // remainder are all covered.
  for (std::size_t length = 0; length <= 20; ++length) {
    const std::string plain(length, 'a');
    std::string s;
    loom::appendHtml(s, plain);
    EXPECT_EQ(s, plain);
    for (std::size_t at = 0; at < length; ++at) {
      for (const auto& [c, entity] : markup) {
        std::string text = plain;
        text[at] = c;
        s.clear();
        loom::appendHtml(s, text);
        EXPECT_EQ(s, plain.substr(0, at) + entity + plain.substr(at + 1))
            << "length " << length << " at " << at;
      }
    }
  }
}

struct PortCase {
  const char* key;
  unsigned port;
};
class ServicePort : public ::testing::TestWithParam<PortCase> {};
// The key stays text and its leading number is taken modulo 65536: 70000 - 65536 is 4464, and -1
// wraps to 65535. Text without a leading number gives 0. "1e999" gives 0 and not 1, so the
// exponent is read as part of the number.
TEST_P(ServicePort, NumericValueModulo65536) {
  EXPECT_EQ(loom::servicePort(GetParam().key), GetParam().port);
}
INSTANTIATE_TEST_SUITE_P(Cases, ServicePort,
                         ::testing::Values(PortCase{"80", 80}, PortCase{"080", 80},
                                           PortCase{"70000", 4464}, PortCase{"65536", 0},
                                           PortCase{"", 0}, PortCase{"http", 0},
                                           PortCase{"21abc", 21}, PortCase{"80.9", 80},
                                           PortCase{"-1", 65535},
                                           PortCase{"1e999", 0}));

// The key is turned into a port first, so "70000" finds the entry of 4464. If neither protocol has
// a name, the original key comes back, not the wrapped port.
TEST(Names, ServiceNameTriesTcpThenUdpThenKeepsTheText) {
  reporttest::ReportFixture f;
  f.names.services[{21, "tcp"}] = "ftp";
  f.names.services[{21, "udp"}] = "fsp";
  f.names.services[{53, "udp"}] = "domain";
  f.names.services[{4464, "tcp"}] = "wrapped";
  f.names.services[{7, "tcp"}] = "";
  f.names.services[{7, "udp"}] = "echo";
  loom::RunContext& ctx = *f.ctx;
  EXPECT_EQ(loom::serviceName(ctx.platform.names, "21"), "ftp");
  EXPECT_EQ(loom::serviceName(ctx.platform.names, "53"), "domain");
  EXPECT_EQ(loom::serviceName(ctx.platform.names, "70000"), "wrapped");
  EXPECT_EQ(loom::serviceName(ctx.platform.names, "7"), "echo") << "an empty name counts as none";
  EXPECT_EQ(loom::serviceName(ctx.platform.names, "40000"), "40000");
  EXPECT_EQ(loom::serviceName(ctx.platform.names, "x"), "x");
  // Service lookups must leave the host name counters alone.
  EXPECT_EQ(ctx.counters.dnszaehler + ctx.counters.dnsmisses, 0u);
}

TEST(Names, EveryResolveCountsAHitOrAMiss) {
  reporttest::ReportFixture f;
  f.names.hosts["10.0.0.1"] = "alpha.example";
  f.names.hosts["10.0.0.3"] = "";
  loom::RunContext& ctx = *f.ctx;
  // The checks below read the counters from ctx, so this bundle has to refer to the context's
  // counters and not to a copy.
  loom::HostNames names{ctx.platform.names, ctx.nameCache, ctx.counters};
  EXPECT_EQ(loom::resolveName(names, "10.0.0.1"), "alpha.example");
  EXPECT_EQ(loom::resolveName(names, "10.0.0.1"), "alpha.example");
  EXPECT_EQ(loom::resolveName(names, "10.0.0.2"), "10.0.0.2");
  EXPECT_EQ(loom::resolveName(names, "10.0.0.3"), "10.0.0.3");
  EXPECT_EQ(loom::resolveName(names, ""), "");
  EXPECT_EQ(ctx.counters.dnszaehler, 2u);
  EXPECT_EQ(ctx.counters.dnsmisses, 3u);
  // Each call counts; the resolver is asked once per distinct address.
  EXPECT_EQ(f.names.reverseCalls, 4);
}

TEST(SystemLookup, LoopbackAndTextsThatAreNoAddress) {
  loom::SystemNameLookup system;
  EXPECT_EQ(system.reverseLookup("not an address"), std::nullopt);
  EXPECT_EQ(system.reverseLookup(""), std::nullopt);
  // Answered from the hosts file on any ordinary machine; no network.
  auto name = system.reverseLookup("127.0.0.1");
  // An assertion that ends the test here, because the next line dereferences the optional.
  ASSERT_TRUE(name.has_value());
  EXPECT_FALSE(name->empty());
}

// Reads the services database of the machine, hence the skip where the file is absent. Port 4
// stands for a port without an entry, which must give nullopt and not an empty name.
TEST(SystemLookup, ServicesDatabase) {
  loom::SystemNameLookup system;
  if (!loomtest::fileExists("/etc/services")) GTEST_SKIP() << "no /etc/services";
  EXPECT_EQ(system.serviceByPort(21, "tcp"), std::optional<std::string>("ftp"));
  EXPECT_EQ(system.serviceByPort(25, "tcp"), std::optional<std::string>("smtp"));
  EXPECT_EQ(system.serviceByPort(4, "tcp"), std::nullopt);
}

}  // namespace
