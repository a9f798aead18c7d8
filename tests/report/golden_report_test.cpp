// Whole reports compared byte for byte with golden files: every level in
// text and HTML, a BOTH run, an empty run and a run whose bytes are all 0.
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

using reporttest::matchesGolden;
using reporttest::ReportFixture;

// A small office: three hosts behind interface 3, one behind 10, talking to
// servers behind the router; host names for some addresses, one of them
// longer than a name field, services from the fake database.
void office(ReportFixture& f) {
  loom::Settings& s = f.ctx->settings;
  s.CFG_BRICK_NAME = "gw1";
  s.CFG_DATE = "15.01.1999";
  s.CFG_RESOLVE_SRC_IP = "YES";
  s.CFG_RESOLVE_DEST_IP = "YES";
  f.names.hosts["192.168.1.10"] = "alice.office.lan";
  f.names.hosts["192.168.1.2"] = "printer-and-scanner.office.lan";  // 30 characters
  f.names.hosts["10.1.2.3"] = "www.example.com";
  f.names.hosts["172.16.5.5"] = "ftp-mirror.a-rather-long-domain-name.example";
  f.names.services[{80, "tcp"}] = "http";
  f.names.services[{443, "tcp"}] = "https";
  f.names.services[{21, "tcp"}] = "ftp";
  f.names.services[{25, "tcp"}] = "smtp";
  f.names.services[{53, "udp"}] = "domain";
  f.names.services[{110, "tcp"}] = "pop3";

  f.record("192.168.1.10", "3", "10.1.2.3", "0 (BRICK)", "80", 352000);
  f.record("192.168.1.10", "3", "10.1.2.4", "0 (BRICK)", "443", 1200000);
  f.record("192.168.1.11", "3", "10.1.2.3", "0 (BRICK)", "80", 4000);
  f.record("192.168.1.2", "10", "172.16.5.5", "1", "21", 750000);
  f.record("192.168.1.2", "10", "10.1.2.3", "1", "25", 41000);
  f.record("192.168.1.20", "3", "8.8.8.8", "0 (BRICK)", "53", 800);
  f.record("192.168.1.20", "3", "10.1.2.4", "0 (BRICK)", "110", 3000);
  f.record("192.168.1.7", "2", "10.1.2.3", "0 (BRICK)", "40000", 2000);
  f.record("192.168.1.7", "2", "10.1.2.3", "0 (BRICK)", "80", 4000);
  f.record("192.168.1.11", "3", "10.1.2.4", "0 (BRICK)", "443", 352000);
  f.record("192.168.1.30", "", "10.1.2.4", "0 (BRICK)", "", 2500000);
}

struct LevelCase {
  const char* level;
  const char* golden;  // file name without extension
};

class WholeReport : public ::testing::TestWithParam<LevelCase> {};

TEST_P(WholeReport, TextAlone) {
  ReportFixture f;
  f.format("TEXT");
  f.level(GetParam().level);
  office(f);
  f.runReportsOk();
  EXPECT_TRUE(matchesGolden(f.text(), std::string(GetParam().golden) + ".txt"));
}

TEST_P(WholeReport, HtmlAlone) {
  ReportFixture f;
  f.format("HTML");
  f.level(GetParam().level);
  office(f);
  f.runReportsOk();
  EXPECT_TRUE(matchesGolden(f.html(), std::string(GetParam().golden) + ".html"));
}

// BOTH writes each report exactly as the format alone would, with the same
// lookups.
TEST_P(WholeReport, BothEqualsEachAlone) {
  ReportFixture f;
  f.format("BOTH");
  f.level(GetParam().level);
  office(f);
  f.runReportsOk();
  EXPECT_TRUE(matchesGolden(f.text(), std::string(GetParam().golden) + ".txt"));
  EXPECT_TRUE(matchesGolden(f.html(), std::string(GetParam().golden) + ".html"));

  ReportFixture alone;
  alone.format("TEXT");
  alone.level(GetParam().level);
  office(alone);
  alone.runReportsOk();
  EXPECT_EQ(f.ctx->counters.dnszaehler, alone.ctx->counters.dnszaehler);
  EXPECT_EQ(f.ctx->counters.dnsmisses, alone.ctx->counters.dnsmisses);
}

INSTANTIATE_TEST_SUITE_P(Levels, WholeReport,
                         ::testing::Values(LevelCase{"COMPACT", "office_compact"},
                                           LevelCase{"SHORT", "office_short"},
                                           LevelCase{"LONG", "office_long"}),
                         [](const auto& info) { return std::string(info.param.level); });

// Records passed the filters but none was accounted: only the frame.
TEST(WholeReport, EmptyTablesLong) {
  ReportFixture f;
  f.format("BOTH");
  f.level("LONG");
  f.ctx->settings.CFG_BRICK_NAME = "gw1";
  f.runReportsOk();
  EXPECT_TRUE(matchesGolden(f.text(), "empty_long.txt"));
  EXPECT_TRUE(matchesGolden(f.html(), "empty_long.html"));
}

TEST(WholeReport, ZeroGrandTotalShort) {
  ReportFixture f;
  f.format("BOTH");
  f.level("SHORT");
  f.record("192.168.1.10", "3", "10.1.2.3", "0 (BRICK)", "80", 0);
  f.record("192.168.1.11", "3", "10.1.2.3", "0 (BRICK)", "25", 0);
  f.runReportsOk();
  EXPECT_TRUE(matchesGolden(f.text(), "zero_total_short.txt"));
  EXPECT_TRUE(matchesGolden(f.html(), "zero_total_short.html"));
}

}  // namespace
