// The top-ten block: groups by subtotal, ten places, shared places, names
// never cut, the empty block.
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

using reporttest::lines;
using reporttest::ReportFixture;

// The text of run `run`'s top-ten block, from its heading to the block's
// end.
std::string topTen(const std::string& text, const std::string& heading) {
  // Returns the block from its heading on, or "(no block)" so that a failed comparison says what
  // is missing instead of showing an empty string.
  std::size_t from = text.find(heading);
  if (from == std::string::npos) return "(no block)";
  // The first blank line is the one below the heading's underline, so the search starts again two
  // characters further on, and the second blank line is the one after the last entry. This needs a
  // block with at least one entry. The + 1 keeps the newline of the last entry, which lines() also
  // puts at the end of the expected text.
  std::size_t to = text.find("\n\n", text.find("\n\n", from) + 2);
  return text.substr(from, to == std::string::npos ? std::string::npos : to + 1 - from);
}

// accSI holds `rows`; the grand total is their sum.
void interfaceTable(ReportFixture& f, const std::vector<std::pair<std::string, double>>& rows) {
  loom::TrafficTable& t = f.ctx->tables.accSI;
  double total = 0;
  for (const auto& [key, bytes] : rows) {
    t.add(key, "x", bytes);
    // The block ranks keys by this subtotal, so the column "x" alone would not be enough. Both
    // cells hold the same amount because each key has just one column.
    t.add(key, loom::SUMME, bytes);
    total += bytes;
  }
  // The grand total is what the shares are taken of: with rows of 120000, 1500000, 120000 and
  // 34000 it is 1774000, and 1500000 / 1774000 gives 84.55%.
  t.add(loom::SUMME, loom::GESAMT, total);
  t.add(loom::SUMME, "80", total);
}

// The newline is part of the search text, so only a heading that ends its line matches.
const char* kSourceInterface = " Top-Ten traffic by source interface:\n";

TEST(TopTen, WorkedExample) {
  ReportFixture f;
  // Keys "0 (BRICK)" and "2" have equal subtotals and share place 2. The next smaller subtotal
  // then takes place 3, not 4, because places are numbered by group.
  interfaceTable(f, {{"0 (BRICK)", 120000}, {"1", 1500000}, {"2", 120000}, {"3", 34000}});
  f.runReportsOk();
  const std::string want = lines({
      "",
      "---------------------------------------------------------------------------",
      "",
      " Top-Ten traffic by source interface:",
      " ====================================",
      "",
      " 1.:                              1 :       1.500.000 Bytes ( 84.55%)",
      " 2.:                      0 (BRICK) :         120.000 Bytes (  6.76%)",
      "                                  2 :         120.000 Bytes (  6.76%)",
      " 3.:                              3 :          34.000 Bytes (  1.92%)",
  });
  // Run 2's block ends the line before; run 4's separator follows.
  EXPECT_NE(f.text().find(" =======================================\n\n" + want +
                          "\n---------------------------------------------------------------------------\n"),
            std::string::npos);
  EXPECT_TRUE(reporttest::matchesGolden(f.text(), "top_ten_example.txt"));
}

TEST(TopTen, WorkedExampleHtml) {
  ReportFixture f;
  f.format("HTML");
  // The same rows as in the text example, so places, byte counts and shares must agree between the
  // two formats.
  interfaceTable(f, {{"0 (BRICK)", 120000}, {"1", 1500000}, {"2", 120000}, {"3", 34000}});
  f.runReportsOk();
  // The first key of a place fills four cells: place, name, bytes and share. A further key of that
  // place has an empty first cell and puts bytes and share together into one cell, as the row for
  // "2" shows. Of the two rules after place 3, one closes this block and the other opens the next.
  const std::string want =
      "<TR><TD COLSPAN=\"4\"><HR></TD></TR>\n"
      "<TR><TD COLSPAN=\"4\"><center><b>Top-Ten traffic by source interface:</b></center></TD></TR>\n"
      "<TR><TD><DIV ALIGN=\"RIGHT\"> 1.: </DIV></TD><TD><DIV ALIGN=\"RIGHT\"> 1 </DIV></TD><TD><DIV "
      "ALIGN=\"RIGHT\"> 1.500.000 Bytes </DIV></TD><TD><DIV ALIGN=\"RIGHT\"> ( 84.55%) "
      "</DIV></TD></TR>\n"
      "<TR><TD><DIV ALIGN=\"RIGHT\"> 2.: </DIV></TD><TD><DIV ALIGN=\"RIGHT\"> 0 (BRICK) "
      "</DIV></TD><TD><DIV ALIGN=\"RIGHT\"> 120.000 Bytes </DIV></TD><TD><DIV ALIGN=\"RIGHT\"> (  "
      "6.76%) </DIV></TD></TR>\n"
      "<TR><TD></TD><TD><DIV ALIGN=\"RIGHT\"> 2 </DIV></TD><TD><DIV ALIGN=\"RIGHT\"> 120.000 Bytes "
      "(  6.76%) </DIV></TD></TR>\n"
      "<TR><TD><DIV ALIGN=\"RIGHT\"> 3.: </DIV></TD><TD><DIV ALIGN=\"RIGHT\"> 3 </DIV></TD><TD><DIV "
      "ALIGN=\"RIGHT\"> 34.000 Bytes </DIV></TD><TD><DIV ALIGN=\"RIGHT\"> (  1.92%) "
      "</DIV></TD></TR>\n"
      "<TR><TD COLSPAN=\"4\"><HR></TD></TR>\n"
      "<TR><TD COLSPAN=\"4\"><HR></TD></TR>\n"
      "<TR><TD COLSPAN=\"4\"><center><b>Top-Ten traffic by destination interface:";
  // The expected text runs on into the next block's heading, which also proves that nothing stands
  // between the two blocks.
  EXPECT_NE(f.html().find(want), std::string::npos) << f.html();
}

// The limit of ten applies to distinct subtotals, so this block prints thirteen entry lines: three
// for place 1, one each for places 2 to 9, and two for place 10. The tied keys go in as c, a, b
// and must come out as a, b, c.
TEST(TopTen, TenPlacesCountGroupsNotLines) {
  ReportFixture f;
  // Twelve groups; the largest has three rows, the tenth two.
  std::vector<std::pair<std::string, double>> rows = {{"c", 1200}, {"a", 1200}, {"b", 1200}};
  // Gives if2 1100, if3 1000 and so on down to if12 with 100. Together with the group of 1200
  // these are twelve groups, of which if11 (200) and if12 (100) fall outside the ten.
  for (int i = 2; i <= 12; ++i) {
    rows.push_back({"if" + std::to_string(i), 1300.0 - 100 * i});
  }
  // Ties with if10 at 1300 - 100 * 10 = 300, so the last place that is still printed has two keys.
  rows.push_back({"if10b", 300});
  interfaceTable(f, rows);
  f.runReportsOk();
  // Total 3 * 1200 + (1100 + ... + 100) + 300 = 10500.
  EXPECT_EQ(topTen(f.text(), kSourceInterface),
            lines({" Top-Ten traffic by source interface:",
                   " ====================================",
                   "",
                   " 1.:                              a :           1.200 Bytes ( 11.43%)",
                   "                                  b :           1.200 Bytes ( 11.43%)",
                   "                                  c :           1.200 Bytes ( 11.43%)",
                   " 2.:                            if2 :           1.100 Bytes ( 10.48%)",
                   " 3.:                            if3 :           1.000 Bytes (  9.52%)",
                   " 4.:                            if4 :             900 Bytes (  8.57%)",
                   " 5.:                            if5 :             800 Bytes (  7.62%)",
                   " 6.:                            if6 :             700 Bytes (  6.67%)",
                   " 7.:                            if7 :             600 Bytes (  5.71%)",
                   " 8.:                            if8 :             500 Bytes (  4.76%)",
                   " 9.:                            if9 :             400 Bytes (  3.81%)",
                   "10.:                           if10 :             300 Bytes (  2.86%)",
                   "                              if10b :             300 Bytes (  2.86%)"}));
  // These two look through the entire report, not just the block, so the groups in eleventh and
  // twelfth place may not turn up anywhere else either.
  EXPECT_EQ(f.text().find("if11"), std::string::npos);
  EXPECT_EQ(f.text().find("if12"), std::string::npos);
}

TEST(TopTen, OrderIsNumericNotTextual) {
  ReportFixture f;
  // Sorted as text in falling order, "9" would come before "1e+15", "100000" and "10". By value
  // the order is d, c, b, a, e.
  interfaceTable(f, {{"a", 9}, {"b", 10}, {"c", 100000}, {"d", 1e15}, {"e", 0}});
  f.runReportsOk();
  const std::string block = topTen(f.text(), kSourceInterface);
  // Collects where each name stands in the expected order. A name that is not found gives npos,
  // the largest position, so it breaks the sorting unless it is the last one.
  std::vector<std::size_t> at;
  for (const char* name : {" d :", " c :", " b :", " a :", " e :"}) at.push_back(block.find(name));
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << block;
  // A sum of 1e15 is written with an exponent and gets no dots between its digits. The other rows
  // add only 100019, so its share still rounds to 100.00%.
  EXPECT_NE(block.find(" 1.:                              d :           1e+15 Bytes (100.00%)"),
            std::string::npos)
      << block;
  // Needed beside the sorting check, which would pass if "e" were missing from the end. It also
  // shows that a subtotal of zero takes a place of its own.
  EXPECT_NE(block.find(" 5.:                              e :               0 Bytes (  0.00%)"),
            std::string::npos);
}

TEST(TopTen, EmptyKeysAndCommasInKeys) {
  ReportFixture f;
  // "" and "x" share 100; "" alone would leave no name at all; "p,q" is
  // split like the list it is written into.
  interfaceTable(f, {{"", 100}, {"x", 100}, {"p,q", 70}});
  f.runReportsOk();
  // The total is 270, so 100 gives 37.04% and 70 gives 25.93%. Both halves of "p,q" carry the full
  // 70 bytes and the full share, so the printed shares add up to more than 100%.
  EXPECT_EQ(topTen(f.text(), kSourceInterface),
            lines({" Top-Ten traffic by source interface:",
                   " ====================================",
                   "",
                   " 1.:                                :             100 Bytes ( 37.04%)",
                   "                                  x :             100 Bytes ( 37.04%)",
                   " 2.:                              p :              70 Bytes ( 25.93%)",
                   "                                  q :              70 Bytes ( 25.93%)"}));

  // A place whose only key is empty must still get its line, with blanks where the name would be.
  ReportFixture lone;
  interfaceTable(lone, {{"", 5}});
  lone.runReportsOk();
  EXPECT_NE(topTen(lone.text(), kSourceInterface)
                .find("\n 1.:                                :               5 Bytes (100.00%)\n"),
            std::string::npos);
}

TEST(TopTen, EmptyTableHasHeadingOnly) {
  ReportFixture f;
  f.format("BOTH");
  f.runReportsOk();
  // The whole text is searched here because topTen() relies on a blank line after the last entry,
  // and an empty block has no entry.
  EXPECT_NE(f.text().find(lines({"", "---------------------------------------------------------------------------",
                                 "", " Top-Ten traffic by source interface:",
                                 " ====================================", "", "",
                                 "---------------------------------------------------------------------------"})),
            std::string::npos);
  EXPECT_NE(f.html().find("<TR><TD COLSPAN=\"4\"><HR></TD></TR>\n"
                          "<TR><TD COLSPAN=\"4\"><center><b>Top-Ten traffic by source "
                          "interface:</b></center></TD></TR>\n"
                          "<TR><TD COLSPAN=\"4\"><HR></TD></TR>\n"
                          "<TR><TD COLSPAN=\"4\"><HR></TD></TR>\n"),
            std::string::npos);
}

TEST(TopTen, ZeroGrandTotalSharesAreZero) {
  ReportFixture f;
  // Dividing zero by a total of zero would give NaN, so the share has to be set to zero for this
  // case. Both keys still share place 1.
  interfaceTable(f, {{"1", 0}, {"2", 0}});
  f.runReportsOk();
  EXPECT_EQ(topTen(f.text(), kSourceInterface),
            lines({" Top-Ten traffic by source interface:",
                   " ====================================",
                   "",
                   " 1.:                              1 :               0 Bytes (  0.00%)",
                   "                                  2 :               0 Bytes (  0.00%)"}));
}

TEST(TopTen, HostNamesInCompactAreWholeAndEscapedInHtml) {
  ReportFixture f;
  f.format("BOTH");
  f.ctx->settings.CFG_RESOLVE_DEST_IP = "YES";
  // At 55 characters the name is wider than the column that names are padded to, and it holds
  // angle brackets and quotes that HTML must escape.
  const std::string longName = "<script>alert('a-very-long-host-name')</script>.example";
  f.names.hosts["10.0.0.2"] = longName;
  f.record("10.0.0.1", "1", "10.0.0.2", "2", "80", 100);
  f.runReportsOk();
  // One blank on either side means the name was neither cut nor padded; the byte column simply
  // moves to the right.
  EXPECT_NE(f.text().find(" 1.: " + longName + " :             100 Bytes (100.00%)\n"),
            std::string::npos);
  // Covers the whole page, so an unescaped copy in another block would fail as well.
  EXPECT_EQ(f.html().find("<script>"), std::string::npos);
  EXPECT_NE(f.html().find("<DIV ALIGN=\"RIGHT\"> &lt;script&gt;alert(&#39;a-very-long-host-"
                          "name&#39;)&lt;/script&gt;.example </DIV>"),
            std::string::npos);
  // Both formats show the name, yet the counter stands at one.
  EXPECT_EQ(f.ctx->counters.dnszaehler, 1u) << "in COMPACT only the top-ten looks up";
}

}  // namespace
