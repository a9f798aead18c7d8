// The report frame: opening and closing the documents and their failures,
// the HTML head, the title variants and their underline.
#include <gtest/gtest.h>

#include <cerrno>

#include "support/test_support.h"

namespace {

using loomtest::kHtmlOpenLog;
using loomtest::kHtmlOpenMessage;
using loomtest::kHtmlTrailer;
using loomtest::kHtmlWriteLog;
using loomtest::kHtmlWriteMessage;
using loomtest::kTextOpenLog;
using loomtest::kTextOpenMessage;
using loomtest::kTextWriteLog;
using loomtest::kTextWriteMessage;
using reporttest::ReportFixture;

// Compared byte for byte with the start of the HTML report, line ends included, so a change to the
// head has to be made here too.
const std::string kHtmlHead =
    "<HTML>\n"
    "<HEAD>\n"
    "<meta name=\"Author\" content=\"velmora\">\n"
    "<meta name=\"GENERATOR\" content=\"LOOMtabulator by velmora\">\n"
    "<TITLE>LOOMtabulator IP-Accounting</TITLE>\n"
    "</HEAD>\n"
    "<BODY>\n"
    "<a href=\"http://www.velmora.example/loomtabulator\"><img "
    "src=\"http://www.velmora.example/loomtabulator/lt-logo.jpg\" align=\"left\" "
    "border=\"0\"></a><br>\n";

// The separator that opens the first block after the title; finding it right there proves that no
// extra line slipped in between.
const std::string kDashLine = std::string(75, '-');

// The two expected titles are kept apart because they differ in more than markup: the text form
// carries the underline and any empty lines, the HTML form the escaped input.
struct TitleCase {
  // Also serves as the test's name, so it must be unique and made of letters and digits.
  const char* what;
  // Optional, so that an unset name and an empty one can be tested as separate inputs with the
  // same result.
  std::optional<std::string> name;
  std::optional<std::string> date;
  std::string time;
  std::string textTitle;  // title line and underline, up to the next block
  std::string htmlTitle;  // the H3 line's content
};

std::string eq(std::size_t n) { return std::string(n, '='); }

// 19 characters long, which is the 19 in the underline sums below.
const std::string kTime = "24.12.1999 13:05:09";
// Together with a 7-character month, " created " with 9 and the time with 19, this name gives 95,
// just past the limit of 89.
const std::string kName60(60, 'n');

class Title : public ::testing::TestWithParam<TitleCase> {};

// Runs both reports on empty tables and compares their beginnings only, so the blocks further down
// can change without touching these cases.
TEST_P(Title, TextUnderlineAndHtmlHeading) {
  const TitleCase& c = GetParam();
  ReportFixture f;
  f.format("BOTH");
  f.ctx->settings.CFG_BRICK_NAME = c.name;
  f.ctx->settings.CFG_DATE = c.date;
  f.ctx->lokalzeit = c.time;
  f.runReportsOk();
  // Empty tables: the top-ten block's separator follows the title.
  const std::string text = f.text();
  // The text title must be followed at once by the separator; a wrong underline length or a
  // missing empty line shifts the text and fails the comparison.
  const std::string want = c.textTitle + "\n" + kDashLine + "\n";
  EXPECT_EQ(text.substr(0, want.size()), want);
  const std::string wantHtml = kHtmlHead + "<H3><center>" + c.htmlTitle +
                               "</center></H3>\n<br><br>\n"
                               "<TR><TD COLSPAN=\"4\"><HR></TD></TR>\n<TABLE>\n"
                               "<TR><TD COLSPAN=\"4\"><HR></TD></TR>\n";
  EXPECT_EQ(f.html().substr(0, wantHtml.size()), wantHtml);
}

// The underline is as long as the title without its leading space. With name and date, 47
// characters are fixed and the rest is added up: for "gw" and "12.1999" that is 47 + 2 + 7 + 9 +
// 19 = 84. A name without a date is followed by two empty lines. "0" means unset for the date but
// is a real name for the system. The markup case counts the name as its 8 raw characters, not as
// the longer entities.
INSTANTIATE_TEST_SUITE_P(
    Variants, Title,
    ::testing::Values(
        TitleCase{"NoNameNoDate", std::nullopt, std::nullopt, kTime,
                  "\n LOOMtabulator traffic analysis created " + kTime + "\n " + eq(58) + "\n",
                  "LOOMtabulator traffic analysis created " + kTime},
        TitleCase{"EmptyNameAndDateZeroCountAsUnset", "", "0", kTime,
                  "\n LOOMtabulator traffic analysis created " + kTime + "\n " + eq(58) + "\n",
                  "LOOMtabulator traffic analysis created " + kTime},
        TitleCase{"DateOnly", std::nullopt, "24.12.1999", kTime,
                  "\n LOOMtabulator traffic analysis for 24.12.1999 created " + kTime + "\n " +
                      eq(35 + 10 + 9 + 19) + "\n",
                  "LOOMtabulator traffic analysis for 24.12.1999 created " + kTime},
        TitleCase{"NameAndMonth", "gw", "12.1999", kTime,
                  "\n LOOMtabulator traffic analysis for system gw for 12.1999 created " + kTime +
                      "\n " + eq(84) + "\n",
                  "LOOMtabulator traffic analysis for system gw for 12.1999 created " + kTime},
        TitleCase{"NameOnlyAddsTwoEmptyLines", "gw1", std::nullopt, kTime,
                  "\n LOOMtabulator traffic analysis for system gw1 created " + kTime + "\n " +
                      eq(42 + 3 + 9 + 19) + "\n\n\n",
                  "LOOMtabulator traffic analysis for system gw1 created " + kTime},
        TitleCase{"NameZeroIsAName", "0", "", kTime,
                  "\n LOOMtabulator traffic analysis for system 0 created " + kTime + "\n " +
                      eq(42 + 1 + 9 + 19) + "\n\n\n",
                  "LOOMtabulator traffic analysis for system 0 created " + kTime},
        // breite 95: the variable field holds only 89 "=", right-aligned.
        TitleCase{"WidthAbove89", kName60, "12.1999", kTime,
                  "\n LOOMtabulator traffic analysis for system " + kName60 +
                      " for 12.1999 created " + kTime + "\n " + eq(47) + std::string(6, ' ') +
                      eq(89) + "\n",
                  "LOOMtabulator traffic analysis for system " + kName60 +
                      " for 12.1999 created " + kTime},
        // breite exactly 89: still one unbroken run.
        TitleCase{"Width89", std::string(54, 'n'), "12.1999", kTime,
                  "\n LOOMtabulator traffic analysis for system " + std::string(54, 'n') +
                      " for 12.1999 created " + kTime + "\n " + eq(47 + 89) + "\n",
                  "LOOMtabulator traffic analysis for system " + std::string(54, 'n') +
                      " for 12.1999 created " + kTime},
        TitleCase{"EmptyTime", std::nullopt, std::nullopt, "",
                  "\n LOOMtabulator traffic analysis created \n " + eq(39) + "\n",
                  "LOOMtabulator traffic analysis created "},
        // Input text is escaped in HTML only.
        TitleCase{"MarkupInNameIsEscapedInHtml", "<b>gw&\"'", "12.1999", kTime,
                  "\n LOOMtabulator traffic analysis for system <b>gw&\"' for 12.1999 created " +
                      kTime + "\n " + eq(47 + 8 + 7 + 9 + 19) + "\n",
                  "LOOMtabulator traffic analysis for system &lt;b&gt;gw&amp;&quot;&#39; for "
                  "12.1999 created " +
                      kTime}),
    [](const auto& info) { return info.param.what; });

// The format setting decides which files come into being: the report that was not asked for must
// not even leave an empty file, and nothing may reach standard output.
TEST(Documents, TextReportAloneLeavesNoHtmlFile) {
  ReportFixture f;
  f.format("TEXT");
  f.runReportsOk();
  EXPECT_TRUE(loomtest::fileExists(f.textPath()));
  EXPECT_FALSE(loomtest::fileExists(f.htmlPath()));
  EXPECT_EQ(f.ctx->documents.TXTOUTFILE, nullptr) << "closed at the end";
  EXPECT_EQ(f.out.str(), "");
}

TEST(Documents, HtmlReportAloneLeavesNoTextFile) {
  ReportFixture f;
  f.format("HTML");
  f.runReportsOk();
  EXPECT_FALSE(loomtest::fileExists(f.textPath()));
  EXPECT_EQ(f.html().substr(0, kHtmlHead.size()), kHtmlHead);
}

// The old content is made long so that a report written over it without emptying the file would
// leave a tail of x behind.
TEST(Documents, ExistingReportsAreEmptiedNotAppendedTo) {
  ReportFixture f;
  f.format("BOTH");
  const std::string old(100000, 'x');
  loomtest::writeFile(f.textPath(), old);
  loomtest::writeFile(f.htmlPath(), old);
  f.runReportsOk();
  EXPECT_EQ(f.text().find('x'), std::string::npos);
  // Looks for two x because a single one is legitimate here: the addresses in the HTML head
  // contain "example".
  EXPECT_EQ(f.html().find("xx"), std::string::npos);
  EXPECT_EQ(f.text().substr(0, 2), "\n ");
}

// Runs the same report once to standard output and once to a file. Spaces and tabs around the name
// are dropped before it is compared with "-" or opened, and the two outputs must be identical.
TEST(Documents, DashIsStandardOutputAndSurroundingSpaceIsIgnored) {
  ReportFixture dash;
  dash.format("TEXT");
  dash.ctx->settings.CFG_OUTPUT_TEXT_FILENAME = " \t-  ";
  dash.runReportsOk();

  ReportFixture file;
  file.format("TEXT");
  file.ctx->settings.CFG_OUTPUT_TEXT_FILENAME = "  " + file.textPath() + " ";
  file.runReportsOk();

  EXPECT_EQ(dash.out.str(), file.text());
  EXPECT_FALSE(loomtest::fileExists(dash.textPath()));
  EXPECT_FALSE(loomtest::fileExists(dash.dir.file("-")));
}

// Both documents share one stream here, so the order in which sections are handed over becomes
// visible: the text title comes first and the HTML trailer last.
TEST(Documents, BothReportsOnStandardOutputFollowEachOther) {
  ReportFixture f;
  f.format("BOTH");
  f.ctx->settings.CFG_OUTPUT_TEXT_FILENAME = "-";
  f.ctx->settings.CFG_OUTPUT_HTML_FILENAME = "-";
  f.runReportsOk();
  // Each call hands its text section over before its HTML section.
  EXPECT_EQ(f.out.str().substr(0, 2), "\n ");
  EXPECT_NE(f.out.str().find(kHtmlHead), std::string::npos);
  // The 16 is the length of kHtmlTrailer and has to change along with it.
  EXPECT_EQ(f.out.str().substr(f.out.str().size() - 16), kHtmlTrailer);
}

// Says which of the two outputs gets an unusable path and which message and log line must come
// back.
struct OpenFailure {
  const char* what;
  bool textFails;
  bool htmlFails;
  std::string message;
  std::string runLogLine;
};

class Unopenable : public ::testing::TestWithParam<OpenFailure> {};

// The missing directory makes opening fail with ENOENT. The failure is returned to the caller as a
// stop with message, log line and system error, and nothing is printed on the way.
TEST_P(Unopenable, StopsBeforeWritingAnything) {
  const OpenFailure& c = GetParam();
  ReportFixture f;
  f.format("BOTH");
  // The directory is never created, so any file name below it fails to open.
  const std::string missing = f.dir.file("no-such-dir/report");
  if (c.textFails) f.ctx->settings.CFG_OUTPUT_TEXT_FILENAME = missing + ".txt";
  if (c.htmlFails) f.ctx->settings.CFG_OUTPUT_HTML_FILENAME = missing + ".html";
  auto stop = f.runReports();
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->message, c.message);
  EXPECT_EQ(stop->runLogLine, c.runLogLine);
  EXPECT_EQ(stop->systemError, ENOENT);
  // Every output is opened before any is emptied: the one that fails
  // leaves the other uncreated.
  EXPECT_FALSE(loomtest::fileExists(f.htmlPath()));
  EXPECT_FALSE(loomtest::fileExists(f.textPath()));
  EXPECT_EQ(f.out.str() + f.err.str(), "") << "the driver writes the message";
}

// When both paths are bad the text report's message is expected, since its failure is reported
// ahead of the HTML one.
INSTANTIATE_TEST_SUITE_P(
    Cases, Unopenable,
    ::testing::Values(
        OpenFailure{"Text", true, false, kTextOpenMessage, kTextOpenLog},
        OpenFailure{"Both", true, true, kTextOpenMessage, kTextOpenLog},
        OpenFailure{"HtmlOnly", false, true, kHtmlOpenMessage, kHtmlOpenLog}),
    [](const auto& info) { return info.param.what; });

// The name is trimmed to nothing and then fails like any path that cannot be opened; it does not
// fall back to standard output.
TEST(Documents, EmptyFileNameCannotBeOpened) {
  ReportFixture f;
  f.ctx->settings.CFG_OUTPUT_TEXT_FILENAME = "  ";
  auto stop = f.runReports();
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->runLogLine, kTextOpenLog);
}

// On Linux /dev/full opens normally but refuses data with ENOSPC, so the failure arises while
// writing and not at opening. It must not cut the run short: the HTML report is finished first and
// the stop is returned afterwards.
TEST(Documents, FullDiskUnderTheTextReportStopsAtTheEnd) {
  ReportFixture f;
  f.format("BOTH");
  // Gives the reports a record to list, so the failing run has more to write than empty tables.
  f.record("10.0.0.1", "1", "10.0.0.2", "2", "80", 1000);
  f.ctx->settings.CFG_OUTPUT_TEXT_FILENAME = "/dev/full";
  auto stop = f.runReports();
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->message, kTextWriteMessage);
  EXPECT_EQ(stop->runLogLine, kTextWriteLog);
  EXPECT_EQ(stop->systemError, ENOSPC);
  EXPECT_EQ(f.html().substr(f.html().size() - 16), kHtmlTrailer)
      << "the HTML report is still completed and closed";
  // A null pointer shows that the HTML document was closed although the text report had failed.
  EXPECT_EQ(f.ctx->documents.HTMOUTFILE, nullptr);
}

// The mirror case: the text report must be complete down to its closing line even though the HTML
// output fails.
TEST(Documents, FullDiskUnderTheHtmlReport) {
  ReportFixture f;
  f.format("BOTH");
  f.ctx->settings.CFG_OUTPUT_HTML_FILENAME = "/dev/full";
  auto stop = f.runReports();
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->message, kHtmlWriteMessage);
  EXPECT_EQ(stop->runLogLine, kHtmlWriteLog);
  EXPECT_EQ(stop->systemError, ENOSPC);
  EXPECT_NE(f.text().find("End of the LOOMtabulator accounting reports"), std::string::npos);
}

// Standard output that has lost its reader.
class BrokenSink final : public loom::Sink {
 public:
  // Accepts and drops the data without a sign of trouble, so the failure can be noticed only
  // through flush.
  void write(std::string_view) override {}
  // Reports failure on each call; error() then supplies the cause that has to arrive in
  // systemError.
  bool flush() override { return false; }
  int error() const override { return EPIPE; }
};

TEST(Documents, FailedStandardOutputIsDetectedToo) {
  // Declared before the fixture, which is given its address, so that it is destroyed after it.
  BrokenSink broken;
  ReportFixture f(&broken);
  f.format("HTML");
  // Sends the HTML report to the broken sink. The failure must carry the same message as a failed
  // file, with EPIPE as the cause in place of ENOSPC.
  f.ctx->settings.CFG_OUTPUT_HTML_FILENAME = "-";
  auto stop = f.runReports();
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->message, kHtmlWriteMessage);
  EXPECT_EQ(stop->systemError, EPIPE);
}

}  // namespace
