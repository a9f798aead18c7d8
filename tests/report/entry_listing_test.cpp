// Entry listings: the detailed and cumulated listings, their levels,
// separators, key order, name cut and where names are looked up.
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

using reporttest::lines;
using reporttest::ReportFixture;

// accS of the worked example; the other tables stay empty.
void workedExample(ReportFixture& f) {
  loom::TrafficTable& t = f.ctx->tables.accS;
  t.add("10.0.0.2", "192.168.1.5", 1500000);
  t.add("10.0.0.2", "192.168.1.7", 250000);
  t.add("10.0.0.2", loom::SUMME, 1750000);
  t.add("10.0.0.10", "192.168.1.5", 4000);
  t.add("10.0.0.10", loom::SUMME, 4000);
  t.add(loom::SUMME, loom::GESAMT, 1754000);
  t.add(loom::SUMME, "80", 1754000);
}

const std::string kDetailedLines = lines({
    "",
    "                     10.0.0.10  -->      Subtotal :           4.000 Bytes",
    "                                      192.168.1.5 :           4.000 Bytes",
    "",
    "                      10.0.0.2  -->      Subtotal :       1.750.000 Bytes",
    "                                      192.168.1.5 :       1.500.000 Bytes",
    "                                      192.168.1.7 :         250.000 Bytes",
    "",
    "                                       GRANDTOTAL :       1.754.000 Bytes",
    "",
    "---------------------------------------------------------------------------",
    "",
});
// The shares are taken of the grand total: 4000 / 1754000 is 0.228 percent, shown as 0.23, and
// 1750000 / 1754000 is 99.772 percent, shown as 99.77.
const std::string kCumulatedLines = lines({
    " Traffic by source address (cumulated):",
    " ======================================",
    "",
    "                     10.0.0.10 :           4.000 Bytes (  0.23%)",
    "                      10.0.0.2 :       1.750.000 Bytes ( 99.77%)",
    "                    GRANDTOTAL :       1.754.000 Bytes (100.00%)",
    "",
    "---------------------------------------------------------------------------",
    "",
});
// The tests compare from the first byte of the report, so the title has to be part of the expected
// text, including its fixed date and time.
const std::string kTitle = lines({
    "",
    " LOOMtabulator traffic analysis created 24.12.1999 13:05:09",
    " ==========================================================",
});

TEST(EntryListing, WorkedExampleLong) {
  ReportFixture f;
  f.level("LONG");
  workedExample(f);
  f.runReportsOk();
  const std::string heading = lines({" Traffic by source to destination address (detailed):",
                                     " ===================================================="});
  // The service breakdown follows the closing block directly.
  const std::string want =
      kTitle + heading + kDetailedLines + kCumulatedLines + " Traffic by service:\n";
  // Comparing a prefix of exactly this length proves that nothing stands between the title, the
  // two listings and the breakdown. A report that is too short gives a shorter piece and fails
  // here too.
  EXPECT_EQ(f.text().substr(0, want.size()), want);
  EXPECT_TRUE(reporttest::matchesGolden(f.text(), "entry_listing_example.txt"));
}

// The cumulated listing has to follow the title directly, so the prefix comparison also proves
// that the detailed listing is absent.
TEST(EntryListing, WorkedExampleShortHasOnlyTheCumulatedPart) {
  ReportFixture f;
  f.level("SHORT");
  workedExample(f);
  f.runReportsOk();
  const std::string want = kTitle + kCumulatedLines + " Traffic by service:\n";
  EXPECT_EQ(f.text().substr(0, want.size()), want);
}

// No level is set here, so the expected text rests on the level the fixture starts with.
TEST(EntryListing, CompactWritesNoListingButFillsTheTopTen) {
  ReportFixture f;
  f.format("BOTH");
  workedExample(f);
  f.runReportsOk();
  // 21 is the length of the breakdown heading with its leading space and its line break; it must
  // change together with that text.
  EXPECT_EQ(f.text().substr(0, kTitle.size() + 21), kTitle + " Traffic by service:\n");
  for (const std::string& doc : {f.text(), f.html()}) {
    // Subtotal occurs in the detailed listing, cumulated in the heading of the other one and
    // GRANDTOTAL in both, so the three searches together cover either listing in both documents.
    EXPECT_EQ(doc.find("Subtotal"), std::string::npos);
    EXPECT_EQ(doc.find("cumulated"), std::string::npos);
    EXPECT_EQ(doc.find("GRANDTOTAL"), std::string::npos);
  }
  EXPECT_NE(f.text().find(" 1.:                       10.0.0.2 :       1.750.000 Bytes ( 99.77%)\n"
                          " 2.:                      10.0.0.10 :           4.000 Bytes (  0.23%)\n"),
            std::string::npos);
}

// Uses the same table as the text tests, so the rows here can be compared one by one with the
// lines of kDetailedLines and kCumulatedLines.
TEST(EntryListing, WorkedExampleHtmlRows) {
  ReportFixture f;
  f.format("HTML");
  f.level("LONG");
  workedExample(f);
  f.runReportsOk();
  // Number cells carry no column padding, except in the grand total of the detailed listing, where
  // the bold number keeps the 15-character field of the text report. The rules that close the
  // listings are written with an upper-case HR; a later test relies on that.
  const std::string want =
      "<TR><TD COLSPAN=\"4\"><center><b>Traffic by source to destination address "
      "(detailed):</b></center></TD></TR>\n"
      "<TR><TD COLSPAN=\"4\"></TD></TR>\n"
      "<TR><TD></TD><TD></TD><TD></TD></TR>\n"
      "<TR><TD><DIV ALIGN=\"RIGHT\"> 10.0.0.10 </DIV></TD><TD><DIV ALIGN=\"RIGHT\"> Subtotal : "
      "</DIV></TD><TD><DIV ALIGN=\"RIGHT\"> 4.000 Bytes </DIV></TD></TR>\n"
      "<TR><TD></TD><TD><DIV ALIGN=\"RIGHT\"> 192.168.1.5 : </DIV></TD><TD><DIV "
      "ALIGN=\"RIGHT\"> 4.000 Bytes </DIV></TD></TR>\n"
      "<TR><TD></TD><TD></TD><TD></TD></TR>\n"
      "<TR><TD><DIV ALIGN=\"RIGHT\"> 10.0.0.2 </DIV></TD><TD><DIV ALIGN=\"RIGHT\"> Subtotal : "
      "</DIV></TD><TD><DIV ALIGN=\"RIGHT\"> 1.750.000 Bytes </DIV></TD></TR>\n"
      "<TR><TD></TD><TD><DIV ALIGN=\"RIGHT\"> 192.168.1.5 : </DIV></TD><TD><DIV "
      "ALIGN=\"RIGHT\"> 1.500.000 Bytes </DIV></TD></TR>\n"
      "<TR><TD></TD><TD><DIV ALIGN=\"RIGHT\"> 192.168.1.7 : </DIV></TD><TD><DIV "
      "ALIGN=\"RIGHT\"> 250.000 Bytes </DIV></TD></TR>\n"
      "<TR><TD></TD><TD></TD><TD></TD></TR>\n"
      "<TR><TD></TD><TD><DIV ALIGN=\"RIGHT\"><b>GRANDTOTAL :</b></DIV></TD><TD><DIV "
      "ALIGN=\"RIGHT\"><b>      1.754.000 Bytes</b></DIV></TD></TR>\n"
      "<TR><TD COLSPAN=\"4\"><HR></TD></TR>\n"
      "<TR><TD COLSPAN=\"4\"><center><b>Traffic by source address "
      "(cumulated):</b></center></TD></TR>\n"
      "<TR><TD COLSPAN=\"4\"></TD></TR>\n"
      "<TR><TD><DIV ALIGN=\"RIGHT\"> 10.0.0.10 : </DIV></TD><TD><DIV ALIGN=\"RIGHT\"> 4.000 "
      "Bytes </DIV></TD><TD><DIV ALIGN=\"RIGHT\"> (  0.23%) </DIV></TD></TR>\n"
      "<TR><TD><DIV ALIGN=\"RIGHT\"> 10.0.0.2 : </DIV></TD><TD><DIV ALIGN=\"RIGHT\"> 1.750.000 "
      "Bytes </DIV></TD><TD><DIV ALIGN=\"RIGHT\"> ( 99.77%) </DIV></TD></TR>\n"
      "<TR><TD><DIV ALIGN=\"RIGHT\"> <b>GRANDTOTAL :</b> </DIV></TD><TD><DIV ALIGN=\"RIGHT\"> "
      "<b> 1.754.000 Bytes </b> </DIV></TD><TD><DIV "
      "ALIGN=\"RIGHT\"><b>(100.00%)</b></DIV></TD></TR>\n"
      "<TR><TD COLSPAN=\"4\"><HR></TD></TR>\n"
      "<TR><TD COLSPAN=\"4\"><center><b>Traffic by service:</b></center></TD></TR>\n";
  // Putting the table tag in front ties the rows to the very start of the table, so an extra row
  // before the first heading fails the search.
  EXPECT_NE(f.html().find("<TABLE>\n" + want), std::string::npos) << f.html();
}

TEST(EntryListing, InterfaceKeysInByteOrderAndSingleRowIsTheWhole) {
  ReportFixture f;
  f.level("SHORT");
  // The keys are recorded in the reverse of the expected order, so a listing that kept the order
  // of arrival would fail. The addresses are the same in the four records, so just the source
  // interface table gets several rows.
  for (const char* srcIf : {"2", "10", "1", "0 (BRICK)"}) {
    f.record("10.0.0.1", srcIf, "10.0.0.2", "7", "80", 100);
  }
  f.runReportsOk();
  // Compared as bytes, 10 follows its own prefix 1 and precedes 2. Each row holds 100 of 400
  // bytes, which gives 25 percent.
  EXPECT_NE(f.text().find(lines({
                "                     0 (BRICK) :             100 Bytes ( 25.00%)",
                "                             1 :             100 Bytes ( 25.00%)",
                "                            10 :             100 Bytes ( 25.00%)",
                "                             2 :             100 Bytes ( 25.00%)",
                "                    GRANDTOTAL :             400 Bytes (100.00%)"})),
            std::string::npos);
  // accDI has the single row 7.
  EXPECT_NE(f.text().find(lines({" Traffic by destination interface (cumulated):",
                                 " =============================================", "",
                                 "                             7 :             400 Bytes (100.00%)"})),
            std::string::npos);
}

// The four runs are source address, destination address, source interface and destination
// interface. The first has the title in front of it, so the headings checked are those of the
// other three.
TEST(EntryListing, ShortSeparatesRunsTwoToFourOnly) {
  for (const char* level : {"SHORT", "LONG"}) {
    SCOPED_TRACE(level);
    ReportFixture f;
    f.format("BOTH");
    f.level(level);
    // One record gives each table a single row with the whole traffic, so in SHORT the last line
    // of each top ten ends in 100 percent and can serve as the anchor.
    f.record("10.0.0.1", "1", "10.0.0.2", "2", "80", 100);
    f.runReportsOk();
    const std::string text = f.text(), html = f.html();
    // The leading line break ends an empty line and the final two give another, so the rule is
    // expected with one blank line on each side.
    const std::string dash = "\n" + std::string(75, '-') + "\n\n";
    const bool isShort = std::string(level) == "SHORT";
    for (const char* heading : {" Traffic by destination address (cumulated):",
                                " Traffic by source interface (cumulated):",
                                " Traffic by destination interface (cumulated):"}) {
      // SHORT: the top-ten block of the section before, then a separator.
      // LONG: the detailed grand total's separator, no second one.
      const std::string before =
          isShort ? "(100.00%)\n" + dash + heading : "Bytes\n" + dash + heading;
      EXPECT_NE(text.find(before), std::string::npos) << heading;
    }
    std::size_t lower = 0;
    // The lower-case hr tag marks the separator between runs, while the rules closing a listing
    // use upper case, so the search must stay case-sensitive. Stepping p by one is enough to move
    // past the match just counted.
    for (std::size_t p = 0; (p = html.find("<TR><TD COLSPAN=\"4\"><hr></TD></TR>\n", p)) !=
                            std::string::npos;
         ++p) {
      ++lower;
    }
    // Four runs have three gaps between them, hence three separators in SHORT and none in LONG.
    EXPECT_EQ(lower, isShort ? 3u : 0u);
  }
}

TEST(EntryListing, NamesAreCutAt29InTextListingsOnly) {
  ReportFixture f;
  f.format("BOTH");
  f.level("LONG");
  const std::string name29 = "twenty-nine-characters.a.lan";  // 28 + 1 below
  const std::string n29 = name29 + "x";
  const std::string n40 = "a-forty-character-host-name.example.org.";
  // The cut lies at 29 characters, so the test needs one name of exactly that length and one
  // beyond it. These checks catch a miscounted literal before it turns into a confusing mismatch
  // below.
  ASSERT_EQ(n29.size(), 29u);
  ASSERT_EQ(n40.size(), 40u);
  f.names.hosts["10.0.0.1"] = n29;
  f.names.hosts["10.0.0.2"] = n40;
  // Both lookups are on, so each name appears once as a row and once as a partner, and the cut is
  // tested in both columns.
  f.ctx->settings.CFG_RESOLVE_SRC_IP = "YES";
  f.ctx->settings.CFG_RESOLVE_DEST_IP = "YES";
  f.record("10.0.0.1", "1", "10.0.0.2", "2", "80", 1000);
  f.runReportsOk();
  const std::string text = f.text();
  // The 40-character name loses its last 11 characters; the 29-character one fills the column
  // completely, leaving one leading space.
  const std::string cut40 = n40.substr(0, 29);
  // Run 1: row 10.0.0.1 (29 chars, whole), partner 10.0.0.2 (cut).
  EXPECT_NE(text.find("\n " + n29 + "  -->      Subtotal :           1.000 Bytes\n" +
                      std::string(19, ' ') + " " + cut40 + " :           1.000 Bytes\n"),
            std::string::npos);
  // The line break and the single space in front prove that the name begins at the left edge of
  // the column.
  EXPECT_NE(text.find("\n " + n29 + " :           1.000 Bytes (100.00%)\n"), std::string::npos);
  // Run 2: row 10.0.0.2 cut, partner whole.
  EXPECT_NE(text.find("\n " + cut40 + "  -->      Subtotal :"), std::string::npos);
  EXPECT_NE(text.find("\n " + cut40 + " :           1.000 Bytes (100.00%)\n"),
            std::string::npos);
  // The top-ten never cuts: the line grows.
  EXPECT_NE(text.find(" 1.: " + n40 + " :           1.000 Bytes (100.00%)\n"),
            std::string::npos);
  // The full name in front of the arrow would mean that a detailed row was not cut.
  EXPECT_EQ(text.find(n40 + "  -->"), std::string::npos);
  // HTML rows carry whole names.
  const std::string html = f.html();
  // This is the row cell of the detailed listing, which has no colon after the name.
  EXPECT_NE(html.find("> " + n40 + " </DIV></TD><TD><DIV ALIGN=\"RIGHT\"> Subtotal : "),
            std::string::npos);
  // Partner rows and cumulated rows share this cell markup, with a colon after the name.
  EXPECT_NE(html.find("> " + n40 + " : </DIV></TD><TD><DIV ALIGN=\"RIGHT\"> 1.000 Bytes </DIV>"),
            std::string::npos);
}

// Where names are looked up, counted with the fake resolver. The table:
// accS rows A (partners B 100, C 200) and D (partner B 50); accD rows
// B (A 100, D 50) and C (A 200). Only A and B have host names.
struct LookupCase {
  // Becomes the last part of the test's name, so it must be unique and made of letters, digits or
  // underscores, as GoogleTest demands.
  const char* what;
  const char* level;
  // The texts of the two resolve settings, handed over as they are, so that other spellings than
  // YES can be tried.
  const char* src;
  const char* dest;
  // Expected counter values. They count the places where a name is wanted, not the calls to the
  // resolver, which are checked separately.
  std::uint64_t hits;
  std::uint64_t misses;
};

class Lookups : public ::testing::TestWithParam<LookupCase> {};

TEST_P(Lookups, EveryPlaceThatShowsANameCounts) {
  const LookupCase& c = GetParam();
  ReportFixture f;
  f.level(c.level);
  f.ctx->settings.CFG_RESOLVE_SRC_IP = c.src;
  f.ctx->settings.CFG_RESOLVE_DEST_IP = c.dest;
  f.names.hosts["10.0.0.1"] = "a.example";
  f.names.hosts["10.0.0.2"] = "b.example";
  f.record("10.0.0.1", "10.0.0.8", "10.0.0.2", "10.0.0.9", "80", 100);
  f.record("10.0.0.1", "10.0.0.8", "10.0.0.3", "10.0.0.9", "80", 200);
  f.record("10.0.0.4", "10.0.0.8", "10.0.0.2", "10.0.0.9", "80", 50);
  f.runReportsOk();
  EXPECT_EQ(f.ctx->counters.dnszaehler, c.hits);
  EXPECT_EQ(f.ctx->counters.dnsmisses, c.misses);
  EXPECT_EQ(f.names.asked.count("10.0.0.8") + f.names.asked.count("10.0.0.9"), 0u)
      << "interface runs never look up, even keys that look like addresses";
  // Answers have to be remembered, failures included: in ShortSrc the nameless D is counted as
  // three misses, yet the resolver may be asked for it just once.
  for (const auto& [address, times] : f.names.asked) {
    EXPECT_EQ(times, 1) << address << ": one resolver call per distinct address";
  }
}

// LongSrc adds up as follows: the rows give three hits for A and three misses for D, the partners
// A, D, A give two more hits and one miss, together 5 and 4. LongBoth is the sum of LongSrc and
// LongDest.
INSTANTIATE_TEST_SUITE_P(
    Cases, Lookups,
    ::testing::Values(
        LookupCase{"Off", "LONG", "NO", "NO", 0, 0},
        // Top-ten of run 1 only: A, D.
        LookupCase{"CompactSrc", "COMPACT", "YES", "NO", 1, 1},
        // Run 1 rows: walk, cumulated listing, top-ten.
        LookupCase{"ShortSrc", "SHORT", "YES", "NO", 3, 3},
        // SHORT never looks up partners.
        LookupCase{"ShortDest", "SHORT", "NO", "YES", 3, 3},
        // Run 1 rows 3x (A hit, D miss), run 2 partners A, D, A.
        LookupCase{"LongSrc", "LONG", "YES", "NO", 5, 4},
        // Run 1 partners B, C, B; run 2 rows 3x (B hit, C miss).
        LookupCase{"LongDest", "LONG", "NO", "YES", 5, 4},
        LookupCase{"LongBoth", "LONG", "YES", "YES", 10, 8},
        // Only the exact word turns lookups on.
        LookupCase{"LowerCaseYes", "LONG", "yes", "Yes", 0, 0}),
    [](const auto& info) { return info.param.what; });

TEST(EntryListing, MissingNameShowsTheAddressAtEveryPlace) {
  ReportFixture f;
  f.format("BOTH");
  f.level("SHORT");
  f.ctx->settings.CFG_RESOLVE_SRC_IP = "YES";
  f.record("10.9.9.9", "1", "10.0.0.2", "2", "80", 100);
  f.runReportsOk();
  // One nameless row is missed at the walk, in the listing and in the top ten. Writing both
  // documents does not double the count.
  EXPECT_EQ(f.ctx->counters.dnsmisses, 3u);
  EXPECT_EQ(f.ctx->counters.dnszaehler, 0u);
  EXPECT_NE(f.text().find("                      10.9.9.9 :             100 Bytes (100.00%)"),
            std::string::npos);
  EXPECT_NE(f.text().find(" 1.:                       10.9.9.9 :"), std::string::npos);
}

TEST(EntryListing, TableWithoutRowsHasNoListingAndNoBreakdown) {
  ReportFixture f;
  f.format("BOTH");
  f.level("LONG");
  f.record("10.0.0.1", "1", "10.0.0.2", "2", "80", 100);
  // Emptied after the record went in, so the other three tables keep their rows and the run itself
  // is not empty.
  f.ctx->tables.accS = loom::TrafficTable{};
  f.runReportsOk();
  const std::string text = f.text();
  EXPECT_EQ(text.find("Traffic by source address (cumulated)"), std::string::npos);
  // The service was recorded, but its bytes went with the source address table, so the whole
  // breakdown has to disappear.
  EXPECT_EQ(text.find("Traffic by service"), std::string::npos);
  // The detailed heading remains and is followed directly by the rule, without a grand total. The
  // top ten likewise keeps its heading and lists no place.
  EXPECT_NE(text.find(lines({" Traffic by source to destination address (detailed):",
                             " ====================================================", "",
                             "---------------------------------------------------------------------------",
                             "", " Top-Ten traffic by source address:",
                             " ==================================", "", "", "",
                             "###########################################################################"})),
            std::string::npos);
}

TEST(EntryListing, CountsOfTwelveDigitsWidenTheirLines) {
  ReportFixture f;
  f.level("LONG");
  f.record("10.0.0.1", "1", "10.0.0.2", "2", "80", 1e12);
  f.runReportsOk();
  EXPECT_NE(f.text().find("                      10.0.0.1  -->      Subtotal : 1.000.000.000.000 "
                          "Bytes\n"),
            std::string::npos);
  EXPECT_NE(f.text().find("                    GRANDTOTAL : 1.000.000.000.000 Bytes (100.00%)\n"),
            std::string::npos);
}

TEST(EntryListing, InputTextIsEscapedInEveryHtmlRowOnly) {
  ReportFixture f;
  f.format("BOTH");
  f.level("LONG");
  f.ctx->settings.CFG_RESOLVE_SRC_IP = "YES";
  f.ctx->settings.CFG_RESOLVE_DEST_IP = "YES";
  // The raw pieces must not occur in the report's own markup either, or the searches below would
  // fail for the wrong reason.
  f.names.hosts["10.0.0.1"] = "<h1>";
  f.names.hosts["10.0.0.2"] = "\"q\"&'a'";
  f.record("10.0.0.1", "<if>", "10.0.0.2", "a&b", "80", 100);
  f.runReportsOk();
  const std::string html = f.html();
  // Each piece must be missing from the HTML and present unchanged in the text report, which
  // proves that escaping happens for one document and does not alter the shared keys.
  for (const char* raw : {"<h1>", "\"q\"", "<if>", "a&b", "'a'"}) {
    EXPECT_EQ(html.find(raw), std::string::npos) << raw;
    EXPECT_NE(f.text().find(raw), std::string::npos) << raw;
  }
  EXPECT_NE(html.find("> &lt;h1&gt; </DIV></TD><TD><DIV ALIGN=\"RIGHT\"> Subtotal"),
            std::string::npos);
  EXPECT_NE(html.find("> &quot;q&quot;&amp;&#39;a&#39; : </DIV>"), std::string::npos);
  EXPECT_NE(html.find("> &lt;if&gt; : </DIV>"), std::string::npos);
  // The cell without a colon is the row cell of the detailed listing; the line before checks a
  // cell with one.
  EXPECT_NE(html.find("> a&amp;b </DIV>"), std::string::npos);
}

}  // namespace
