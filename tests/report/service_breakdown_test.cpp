// The service breakdown of the first section: watermark, names, MISC and
// TOTAL.
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

using reporttest::lines;
using reporttest::ReportFixture;

// Fills the tables of a ReportFixture, runs the four reports and compares the breakdown in the
// files they leave. serviceTable() puts bytes per port into the SUMME row of accS, CFG_PROZENT
// sets the share from which a port gets its own row, and the fake resolver supplies names. The
// worked example pins the text and HTML layout, the Watermark cases use breakdown() to look at the
// rows alone, and the last tests cover a zero total, the place in a LONG report and HTML escaping.
const std::string kTitle = lines({
    "",
    " LOOMtabulator traffic analysis created 24.12.1999 13:05:09",
    " ==========================================================",
});
const std::string kHeading = lines({" Traffic by service:", " ===================", ""});

// An accS whose SUMME row holds `services`; one entry row carries the total.
void serviceTable(ReportFixture& f, const std::vector<std::pair<std::string, double>>& services) {
  loom::TrafficTable& t = f.ctx->tables.accS;
  // The grand total is summed from the ports because the shares are worked out against it: with 21
  // at 1 and 22 at 999 it is 1000, and port 21 shows 0.10%.
  double total = 0;
  for (const auto& [port, bytes] : services) {
    t.add(loom::SUMME, port, bytes);
    total += bytes;
  }
  t.add(loom::SUMME, loom::GESAMT, total);
  t.add("10.0.0.1", "10.0.0.2", total);
  t.add("10.0.0.1", loom::SUMME, total);
}

// The text of the breakdown: from its heading up to the top-ten separator.
std::string breakdown(const std::string& text) {
  std::size_t from = text.find(" Traffic by service:\n");
  // The dashed rule above TOTAL starts with a space, so it does not match. The line feed found
  // here belongs to the blank line, which leaves the cut text ending with the one after TOTAL. If
  // the heading is missing, from is npos and this search fails too.
  std::size_t to = text.find("\n-----", from);
  if (from == std::string::npos || to == std::string::npos) return "(no breakdown)";
  return text.substr(from, to - from);
}

void workedExample(ReportFixture& f) {
  // The six ports sum to 1,000,000 bytes. At the fixture's watermark of 0.5, ports 110, 40000 and
  // 53 with 0.30, 0.12 and 0.08% fall below it and become MISC: 3000 + 1200 + 800 = 5000.
  serviceTable(f, {{"110", 3000}, {"119", 804000}, {"21", 150000}, {"25", 41000},
                   {"40000", 1200}, {"53", 800}});
  // Names are keyed by port and protocol and given in lower case; the report shows them in
  // capitals.
  f.names.services[{119, "tcp"}] = "nntp";
  f.names.services[{21, "tcp"}] = "ftp";
  f.names.services[{25, "tcp"}] = "smtp";
}

TEST(ServiceBreakdown, WorkedExampleFollowsTheTitleInCompact) {
  ReportFixture f;
  workedExample(f);
  f.runReportsOk();
  const std::string want = kTitle + kHeading +
                           lines({"      NNTP :         804.000 Bytes ( 80.40%)",
                                  "       FTP :         150.000 Bytes ( 15.00%)",
                                  "      SMTP :          41.000 Bytes (  4.10%)",
                                  "      MISC :           5.000 Bytes (  0.50%)",
                                  " ----------------------------------------",
                                  "     TOTAL :       1.000.000 Bytes (100.00%)"}) +
                           "\n---------------------------------------------------------------------------\n";
  // Comparing from offset 0 pins the title and the breakdown to the very start of the file; the
  // golden file also covers what follows.
  EXPECT_EQ(f.text().substr(0, want.size()), want);
  EXPECT_TRUE(reporttest::matchesGolden(f.text(), "service_breakdown_example.txt"));
}

TEST(ServiceBreakdown, WorkedExampleHtmlRowsHaveNoDashedRule) {
  ReportFixture f;
  f.format("HTML");
  workedExample(f);
  f.runReportsOk();
  // The share is passed with its padding, as in " 80.40", because the percentage fills six places
  // in HTML as it does in text.
  auto row = [](const char* name, const char* bytes, const char* share) {
    return std::string("<TR><TD><DIV ALIGN=\"RIGHT\"> ") + name +
           " : </DIV></TD><TD><DIV ALIGN=\"RIGHT\"> " + bytes +
           " Bytes </DIV></TD><TD><DIV ALIGN=\"RIGHT\"> (" + share + "%) </DIV></TD></TR>\n";
  };
  const std::string want =
      "<TABLE>\n<TR><TD COLSPAN=\"4\"><center><b>Traffic by service:</b></center></TD></TR>\n" +
      row("NNTP", "804.000", " 80.40") + row("FTP", "150.000", " 15.00") +
      row("SMTP", "41.000", "  4.10") + row("MISC", "5.000", "  0.50") +
      "<TR><TD><DIV ALIGN=\"RIGHT\"> <b> TOTAL : </b> </DIV></TD><TD><DIV ALIGN=\"RIGHT\"> <b> "
      "1.000.000 Bytes </b> </DIV></TD><TD><DIV ALIGN=\"RIGHT\"> <b> (100.00%) </b> "
      "</DIV></TD></TR>\n"
      "<TR><TD COLSPAN=\"4\"><HR></TD></TR>\n"
      "<TR><TD COLSPAN=\"4\"><HR></TD></TR>\n"
      "<TR><TD COLSPAN=\"4\"><center><b>Top-Ten traffic by source address:</b></center></TD></TR>\n";
  EXPECT_NE(f.html().find(want), std::string::npos) << f.html();
}

struct WatermarkCase {
  const char* what;
  std::optional<std::string> watermark;
  // Port text and bytes, in an order the report does not keep: the first case gives 21, 80, 110
  // and gets 110 first, since the keys sort as text.
  std::vector<std::pair<std::string, double>> services;
  std::string lines;  // the breakdown after its heading
};

class Watermark : public ::testing::TestWithParam<WatermarkCase> {};

TEST_P(Watermark, ListsServicesAtOrAboveItAndSumsTheRest) {
  const WatermarkCase& c = GetParam();
  ReportFixture f;
  f.ctx->settings.CFG_PROZENT = c.watermark;
  serviceTable(f, c.services);
  f.names.services[{21, "tcp"}] = "ftp";
  // Port 53 has a name for udp alone, so DOMAIN appears only if the lookup also asks for udp.
  f.names.services[{53, "udp"}] = "domain";
  // Port numbers wrap at 65536: 70000 - 65536 = 4464, so the key 70000 is shown under this name.
  f.names.services[{4464, "tcp"}] = "wrapped";
  f.names.services[{80, "tcp"}] = "www-http-alternative";
  f.runReportsOk();
  EXPECT_EQ(breakdown(f.text()), kHeading + c.lines);
}

// The field what becomes part of the test name, so it must be unique and hold no spaces. In the
// equality case 1 of 200 bytes is 0.50%, which a watermark of 0.5 still lists; with 50, the shares
// of 40, 30 and 30% go to MISC together.
INSTANTIATE_TEST_SUITE_P(
    Cases, Watermark,
    ::testing::Values(
        WatermarkCase{"ZeroListsAllInKeyTextOrder",
                      "0",
                      {{"21", 1}, {"80", 1}, {"110", 1}, {"8080", 1}, {"25", 1}, {"443", 1},
                       {"53", 1}, {"119", 1}},
                      lines({"       110 :               1 Bytes ( 12.50%)",
                             "       119 :               1 Bytes ( 12.50%)",
                             "       FTP :               1 Bytes ( 12.50%)",
                             "        25 :               1 Bytes ( 12.50%)",
                             "       443 :               1 Bytes ( 12.50%)",
                             "    DOMAIN :               1 Bytes ( 12.50%)",
                             // Longer than its field: written whole.
                             "WWW-HTTP-ALTERNATIVE :               1 Bytes ( 12.50%)",
                             "      8080 :               1 Bytes ( 12.50%)",
                             " ----------------------------------------",
                             "     TOTAL :               8 Bytes (100.00%)"})},
        WatermarkCase{"UnsetCountsAsZero",
                      std::nullopt,
                      {{"21", 1}, {"22", 999}},
                      lines({"       FTP :               1 Bytes (  0.10%)",
                             "        22 :             999 Bytes ( 99.90%)",
                             " ----------------------------------------",
                             "     TOTAL :           1.000 Bytes (100.00%)"})},
        WatermarkCase{"ShareEqualToTheWatermarkIsListed",
                      "0.5",
                      {{"21", 1}, {"22", 199}},
                      lines({"       FTP :               1 Bytes (  0.50%)",
                             "        22 :             199 Bytes ( 99.50%)",
                             " ----------------------------------------",
                             "     TOTAL :             200 Bytes (100.00%)"})},
        WatermarkCase{"AllBelowGoToMisc",
                      "50",
                      {{"21", 40}, {"22", 30}, {"23", 30}},
                      lines({"      MISC :             100 Bytes (100.00%)",
                             " ----------------------------------------",
                             "     TOTAL :             100 Bytes (100.00%)"})},
        WatermarkCase{"BelowButZeroBytesGivesNoMisc",
                      "0.5",
                      {{"21", 1000}, {"22", 0}},
                      lines({"       FTP :           1.000 Bytes (100.00%)",
                             " ----------------------------------------",
                             "     TOTAL :           1.000 Bytes (100.00%)"})},
        WatermarkCase{"PortsOutOfRangeAndWithoutNumber",
                      "0",
                      {{"70000", 1}, {"", 1}, {"abc", 1}, {"99999", 1}},
                      // The empty key sorts first; 99999 is 34463, unnamed.
                      lines({"           :               1 Bytes ( 25.00%)",
                             "   WRAPPED :               1 Bytes ( 25.00%)",
                             "     99999 :               1 Bytes ( 25.00%)",
                             "       ABC :               1 Bytes ( 25.00%)",
                             " ----------------------------------------",
                             "     TOTAL :               4 Bytes (100.00%)"})},
        WatermarkCase{"TextWithoutNumberIsZero",
                      "high",
                      {{"21", 1}, {"22", 999}},
                      lines({"       FTP :               1 Bytes (  0.10%)",
                             "        22 :             999 Bytes ( 99.90%)",
                             " ----------------------------------------",
                             "     TOTAL :           1.000 Bytes (100.00%)"})}),
    [](const auto& info) { return info.param.what; });

// With a total of 0 the shares count as 0, so they reach a watermark of 0 but not one of 0.5. In
// the second run the ports are dropped and, having no bytes, bring no MISC row, yet TOTAL still
// reads 100.00%.
TEST(ServiceBreakdown, ZeroGrandTotalListsOnlyForAZeroWatermark) {
  for (const char* watermark : {"0", "0.5"}) {
    SCOPED_TRACE(watermark);
    ReportFixture f;
    f.ctx->settings.CFG_PROZENT = watermark;
    serviceTable(f, {{"21", 0}, {"22", 0}});
    f.runReportsOk();
    const std::string listed = std::string(watermark) == "0"
                                   ? lines({"        21 :               0 Bytes (  0.00%)",
                                            "        22 :               0 Bytes (  0.00%)"})
                                   : "";
    EXPECT_EQ(breakdown(f.text()), kHeading + listed +
                                       lines({" ----------------------------------------",
                                              "     TOTAL :               0 Bytes (100.00%)"}));
  }
}

TEST(ServiceBreakdown, OnlyInTheFirstSection) {
  ReportFixture f;
  f.level("LONG");
  // record() adds port 80 to the SUMME row of the four tables, so a breakdown in a later section
  // would have data to show and be caught below.
  f.record("10.0.0.1", "1", "10.0.0.2", "2", "80", 100);
  f.runReportsOk();
  const std::string text = f.text();
  std::size_t first = text.find(" Traffic by service:");
  // Must hold before the next line: npos + 1 wraps to 0, and the search would start over from the
  // top.
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(text.find(" Traffic by service:", first + 1), std::string::npos);
  // npos is the largest std::size_t, so a missing cumulated heading fails here as well.
  EXPECT_LT(text.find("Traffic by source address (cumulated)"), first);
  EXPECT_LT(first, text.find("Top-Ten traffic by source address"));
}

TEST(ServiceBreakdown, ServiceNamesAreEscapedInHtml) {
  ReportFixture f;
  f.format("BOTH");
  f.ctx->settings.CFG_PROZENT = "0";
  serviceTable(f, {{"<i>", 5}});
  f.runReportsOk();
  EXPECT_NE(f.text().find("       <I> :               5 Bytes (100.00%)\n"), std::string::npos);
  // The entity names stay in lower case while the letter is a capital, so the key is put in
  // capitals first and escaped after.
  EXPECT_NE(f.html().find("<TR><TD><DIV ALIGN=\"RIGHT\"> &lt;I&gt; : </DIV>"),
            std::string::npos);
  EXPECT_EQ(f.html().find("<I>"), std::string::npos);
}

}  // namespace
