// The report writer inside a whole run of the program: configuration,
// example log, reports in a temporary directory, lookup figures in the run
// log.
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

using loomtest::InProcessRun;
using loomtest::kHtmlTrailer;
using loomtest::kTextTrailer;
using loomtest::readFile;
using loomtest::writeFile;

TEST(WholeProgram, ExampleLogGivesBothReportsAndLookupFigures) {
  // The arguments stay empty at first because the configuration's path lies in the run's own
  // temporary directory, which exists only once this object does.
  InProcessRun r({});
  const std::string conf = r.dir.file("loom.conf");
  writeFile(conf, "NETS_TO_ACCOUNT = 192.168.1.0/24\nBRICK_NAME = gw1\nOUTPUT_FORMAT = both\n"
                  "OUTPUT_LEVEL = long\nSERVICES_WATERMARK = 1\nRESOLVE_SRC_IP = yes\n"
                  "RESOLVE_DEST_IP = no\nOUTPUT_TEXT_FILENAME = " +
                      r.dir.file("r.txt") + "\nOUTPUT_HTML_FILENAME = " + r.dir.file("r.html") +
                      "\n");
  // The only host given a name here, so the reports can show "alice.lan" only if the lookup went
  // through these names.
  r.names.hosts["192.168.1.10"] = "alice.lan";
  r.args = {"-c", conf, std::string(LOOM_TEST_DATA_DIR) + "/../examples/router.log"};
  ASSERT_EQ(r.run(), 0) << r.err.str();
  EXPECT_EQ(r.err.str(), "");

  const std::string text = readFile(r.dir.file("r.txt"));
  const std::string html = readFile(r.dir.file("r.html"));
  // Compares just the 56 characters up to the creation time, which differs from run to run.
  EXPECT_EQ(text.substr(0, 56), "\n LOOMtabulator traffic analysis for system gw1 created ");
  EXPECT_NE(text.find("alice.lan  -->      Subtotal :"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 45), kTextTrailer);
  EXPECT_EQ(html.substr(html.size() - 16), kHtmlTrailer);

  const loom::Counters& c = r.ctx->counters;
  EXPECT_GT(c.dnszaehler, 0u);
  // The counters also count addresses answered from an earlier lookup, while reverseCalls counts
  // real queries. The sum is strictly greater only if at least one address came up again and was
  // not asked anew; the loop below checks the same for each address.
  EXPECT_GT(c.dnszaehler + c.dnsmisses, static_cast<std::uint64_t>(r.names.reverseCalls));
  for (const auto& [address, times] : r.names.asked) {
    EXPECT_EQ(times, 1) << address << " was asked more than once";
  }
  EXPECT_NE(r.runLog().find(std::to_string(c.dnszaehler) + " addresses have been looked up, " +
                            std::to_string(c.dnsmisses) + " could not be resolved\n"),
            std::string::npos)
      << r.runLog();
}

}  // namespace

// Byte counts whose sum passes the range of a double: the sum is "inf" and
// its share 100 %, a finite one's 0 %, in the reports and on the dashboard
// alike; nowhere a NaN.
namespace {

TEST(WholeProgram, SumPastTheRangeOfADoubleShowsAsInfinite) {
  // The first line adds 1e308 and 1e308, and 2e308 is beyond the largest double of about 1.8e308,
  // so the sum becomes infinite. The second line gives a finite 100 + 10 = 110.
  const std::string log =
      loomtest::acctLine("192.168.1.10:1025/3", "10.1.2.3:80/0", "1e308", "1e308") + "\n" +
      loomtest::acctLine("192.168.1.11:1025/3", "10.1.2.3:443/0", "100", "10", "gw1",
                         "15.01.1999", "Jan 15 10:42:08") + "\n";
  loomtest::ConfiguredRun f(
      "NETS_TO_ACCOUNT = 192.168.1.0/24\nBRICK_NAME = gw1\nOUTPUT_FORMAT = both\n"
      "OUTPUT_LEVEL = long\nSERVICES_WATERMARK = 0.5\nRESOLVE_SRC_IP = no\n"
      "RESOLVE_DEST_IP = no\n",
      log);
  const std::string dashboard = f.r.dir.file("d.html");
  // The dashboard's path is known only after the run object exists, so its setting is appended to
  // the finished configuration. The old content is read completely before the file is written
  // again.
  writeFile(f.configPath, readFile(f.configPath) + "OUTPUT_DASHBOARD_FILENAME = " + dashboard + "\n");
  ASSERT_EQ(f.run(), 0) << f.r.err.str();
  const std::string text = f.text();
  for (const auto& [what, document] :
       {std::pair{"text", text}, {"HTML", f.html()}, {"dashboard", readFile(dashboard)}}) {
    // Infinity divided by infinity is NaN, which is what a plain share of the first host in the
    // grand total would give.
    EXPECT_EQ(document.find("nan"), std::string::npos) << what << ":\n" << document;
  }
  EXPECT_NE(text.find("  192.168.1.10 :             inf Bytes (100.00%)\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("  192.168.1.11 :             110 Bytes (  0.00%)\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("    GRANDTOTAL :             inf Bytes (100.00%)\n"), std::string::npos)
      << text;
  // Both lines are matched as one string, so the finite sum must follow directly after the
  // infinite one.
  EXPECT_NE(text.find(" 1.:                   192.168.1.10 :             inf Bytes (100.00%)\n"
                      " 2.:                   192.168.1.11 :             110 Bytes (  0.00%)\n"),
            std::string::npos)
      << "the infinite sum ranks first:\n" << text;
}

}  // namespace
