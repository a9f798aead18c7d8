// The run driver: run log blocks, the exit status of fatal stops, and the
// date text. More whole runs, as files, are under tests/cases.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <regex>
#include <stdexcept>
#include <system_error>

#include "run/date_text.h"
#include "support/test_support.h"

namespace {

using loomtest::InProcessRun;
using loomtest::runLogBlock;
using loomtest::writeFile;

const std::string kExampleLine =
    "Jan 15 10:42:07 gw1 ACCT: INET: 15.01.1999 f7 f8 f9 192.168.1.10:1025/3 f11 10.1.2.3:80/0 "
    "f13 1200 f15 34000\n";
const std::string kDroppedLine =
    "Jan 15 10:42:08 gw1 ACCT: INET: 15.01.1999 f7 f8 f9 192.168.1.11:1025/3 f11 172.16.0.1:80/0 "
    "f13 5 f15 5\n";

// A run with a configuration and a log in the run's temporary directory;
// the reports go there too.
struct Fixture {
  explicit Fixture(const std::string& confBody, const std::string& log = kExampleLine,
                   std::vector<std::string> extraArgs = {})
      : run(std::vector<std::string>{}) {
    std::string conf = run.dir.file("loom.conf");
    writeFile(conf, confBody + "OUTPUT_TEXT_FILENAME = " + run.dir.file("r.txt") +
                        "\nOUTPUT_HTML_FILENAME = " + run.dir.file("r.html") + "\n");
    writeFile(run.dir.file("router.log"), log);
    run.args = {"-c", conf};
    for (auto& a : extraArgs) run.args.push_back(a);
    run.args.push_back(run.dir.file("router.log"));
  }
  InProcessRun run;
};

const std::string kQuietConf =
    "NETS_TO_ACCOUNT = 192.168.1.0/24\nBRICK_NAME = gw1\nOUTPUT_FORMAT = text\n"
    "OUTPUT_LEVEL = compact\nSERVICES_WATERMARK = 0.5\nRESOLVE_SRC_IP = no\n"
    "RESOLVE_DEST_IP = no\n";

TEST(RunLog, CompleteRunWithoutDropsOrLookupsHasFiveSummaryLines) {
  Fixture f(kQuietConf);
  EXPECT_EQ(f.run.run(), 0);
  EXPECT_EQ(f.run.err.str(), "");
  EXPECT_EQ(f.run.runLog(),
            runLogBlock({"1 accounting records analyzed\n", "1 records matched date and filters\n",
                         "All traffic reports generated with\n",
                         "output-format TEXT in COMPACT output-level.\n",
                         "LOOMtabulator has finished accounting and took 0.00 sec. CPU-time.\n"}));
}

TEST(RunLog, DropsAndLookupsGiveSevenSummaryLines) {
  Fixture f("NETS_TO_ACCOUNT = 192.168.1.0/24\nNETS_TO_DROP = 172.16.0.0/12\nBRICK_NAME = gw1\n"
            "OUTPUT_FORMAT = both\nOUTPUT_LEVEL = compact\nSERVICES_WATERMARK = 0.5\n"
            "RESOLVE_SRC_IP = yes\nRESOLVE_DEST_IP = no\n",
            kExampleLine + kDroppedLine);
  f.run.names.hosts["192.168.1.10"] = "pc10.lan.example";
  EXPECT_EQ(f.run.run(), 0);
  EXPECT_EQ(f.run.runLog(),
            runLogBlock({"2 accounting records analyzed\n", "1 records matched date and filters\n",
                         "1 records have been dropped from accounting by your filter.\n",
                         "All traffic reports generated with\n",
                         "output-format BOTH in COMPACT output-level.\n",
                         "1 addresses have been looked up, 0 could not be resolved\n",
                         "LOOMtabulator has finished accounting and took 0.00 sec. CPU-time.\n"}));
}

// A failure nobody planned for, thrown from deep inside a phase, still ends
// the run log's block and the run with a non-zero status.
class ThrowingLookup final : public loom::NameLookup {
 public:
  explicit ThrowingLookup(std::function<void()> thrower) : thrower_(std::move(thrower)) {}
  std::optional<std::string> reverseLookup(std::string_view) override {
    thrower_();
    return std::nullopt;
  }
  std::optional<std::string> serviceByPort(unsigned, const char*) override { return {}; }

 private:
  std::function<void()> thrower_;
};

TEST(RunLog, UnexpectedFailureEndsTheBlockAndTheRun) {
  struct Case {
    std::function<void()> thrower;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {[] { throw std::bad_alloc(); }, ENOMEM, "Error: std::bad_alloc. Exiting.\n"},
      {[] { throw std::system_error(EAGAIN, std::generic_category(), "thread"); }, EAGAIN,
       "Error: thread: " + std::string(std::strerror(EAGAIN)) + ". Exiting.\n"},
      {[] { throw std::runtime_error("odd"); }, 255, "Error: odd. Exiting.\n"},
  };
  for (const Case& c : cases) {
    Fixture f("NETS_TO_ACCOUNT = 192.168.1.0/24\nBRICK_NAME = gw1\nOUTPUT_FORMAT = text\n"
              "OUTPUT_LEVEL = compact\nSERVICES_WATERMARK = 0.5\nRESOLVE_SRC_IP = yes\n"
              "RESOLVE_DEST_IP = no\n");
    ThrowingLookup lookup(c.thrower);
    f.run.prepare = [&lookup](loom::RunContext& ctx) { ctx.platform.names = &lookup; };
    EXPECT_EQ(f.run.run(), c.status) << c.message;
    EXPECT_EQ(f.run.err.str(), c.message);
    EXPECT_EQ(f.run.runLog(), runLogBlock({c.message})) << c.message;
  }
}

TEST(RunLog, LookupsWithoutSuccessWriteNoLookupLine) {
  Fixture f("NETS_TO_ACCOUNT = 192.168.1.0/24\nBRICK_NAME = gw1\nOUTPUT_FORMAT = text\n"
            "OUTPUT_LEVEL = compact\nSERVICES_WATERMARK = 0.5\nRESOLVE_SRC_IP = yes\n"
            "RESOLVE_DEST_IP = no\n");
  EXPECT_EQ(f.run.run(), 0);
  EXPECT_EQ(f.run.runLog().find("looked up"), std::string::npos);
  EXPECT_GT(f.run.ctx->counters.dnsmisses, 0u);
}

TEST(RunLog, SecondRunAppendsItsOwnBlock) {
  Fixture f(kQuietConf);
  writeFile(f.run.runLogPath, "earlier content\n");
  EXPECT_EQ(f.run.run(), 0);
  std::string first = f.run.runLog();
  f.run.out.clear();
  EXPECT_EQ(f.run.run(), 0);
  std::string both = f.run.runLog();
  ASSERT_EQ(both.substr(0, first.size()), first);
  EXPECT_EQ(both.substr(first.size()), first.substr(std::string("earlier content\n").size()));
}

TEST(RunLog, EndLineCarriesTheDateOfTheEnd) {
  Fixture f("NETS_TO_DROP = 1.0.0.0/8\n");
  f.run.dates = {"01.02.2003 04:05:06", "01.02.2003 04:05:09"};
  EXPECT_NE(f.run.run(), 0);
  EXPECT_EQ(f.run.runLog(),
            "LOOMtabulator is starting the accounting-process at 01.02.2003 04:05:06\n"
            "No NETS_TO_ACCOUNT specified so there is no work to do.\n"
            "LOOMtabulator has ended the accounting-process at 01.02.2003 04:05:09\n" +
                std::string(79, '-') + "\n");
}

TEST(FatalStop, StatusIsTheDateCommandsExitCodeWhenNoSystemErrorIsBehindIt) {
  Fixture f("BRICK_NAME = gw1\n");
  f.run.dates = {""};
  f.run.dateStatus = 3;
  EXPECT_EQ(f.run.run(), 3);
  // A failed date command leaves the date text empty; the run goes on.
  EXPECT_EQ(f.run.runLog(),
            "LOOMtabulator is starting the accounting-process at \n"
            "No NETS_TO_ACCOUNT specified so there is no work to do.\n"
            "LOOMtabulator has ended the accounting-process at \n" +
                std::string(79, '-') + "\n");
}

TEST(FatalStop, RunLogThatCannotBeOpenedLeavesNoTrace) {
  struct Case {
    std::string runLogPath;
    int status;
  };
  loomtest::TempDir dir;
  for (const Case& c : {Case{dir.file("missing/run.log"), ENOENT}, Case{dir.path(), EISDIR}}) {
    // The configuration would come from standard input; it must stay unread.
    InProcessRun r({"-c", "-", "-f", "both", dir.file("router.log")}, "NETS_TO_ACCOUNT=1.0.0.0/8\n");
    r.runLogPath = c.runLogPath;
    EXPECT_EQ(r.run(), c.status);
    EXPECT_EQ(r.err.str(), "Error. Cannot create/append my logfile /var/log/loomtabulator.log\n");
    EXPECT_EQ(r.out.str(), "");
    EXPECT_EQ(r.in.tellg(), 0) << "no configuration is read";
    EXPECT_FALSE(loomtest::fileExists(c.runLogPath + "/run.log"));
  }
}

TEST(DateText, RunsTheDateCommandThroughTheShell) {
  loom::DateText d = loom::runDateCommand();
  EXPECT_EQ(d.exitStatus, 0);
  EXPECT_TRUE(std::regex_match(d.text, std::regex(R"(\d\d\.\d\d\.\d{4} \S.*)"))) << d.text;
  EXPECT_EQ(d.text.find('\n'), std::string::npos);
}

}  // namespace
