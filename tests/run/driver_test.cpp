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

using loomtest::acctLine;
using loomtest::ConfiguredRun;
using loomtest::InProcessRun;
using loomtest::kEndLinePrefix;
using loomtest::kNoNetsLog;
using loomtest::kSeparatorLine;
using loomtest::kStartLinePrefix;
using loomtest::runLogBlock;
using loomtest::writeFile;

// Each test builds a run from a configuration text and a log text, starts it in-process, and
// compares the returned status, the captured standard error and the run log with exact expected
// text. Settings that steer a run, such as the host names, date texts, date status, run log path
// or prepare hook, are changed on the run object before it is started. The run log test with an
// unopenable path builds its run directly because it feeds the configuration through standard
// input, and the last test calls the date command without a run.
const std::string kLog = loomtest::kExampleLine + "\n";
const std::string kDroppedLine = acctLine("192.168.1.11:1025/3", "172.16.0.1:80/0", "5", "5",
                                          "gw1", "15.01.1999", "Jan 15 10:42:08") + "\n";

const std::string kQuietConf =
    "NETS_TO_ACCOUNT = 192.168.1.0/24\nBRICK_NAME = gw1\nOUTPUT_FORMAT = text\n"
    "OUTPUT_LEVEL = compact\nSERVICES_WATERMARK = 0.5\nRESOLVE_SRC_IP = no\n"
    "RESOLVE_DEST_IP = no\n";
// Differs from kQuietConf only in RESOLVE_SRC_IP, which makes the run reach the name lookup; the
// tests of failing and missed lookups depend on that.
const std::string kResolvingConf =
    "NETS_TO_ACCOUNT = 192.168.1.0/24\nBRICK_NAME = gw1\nOUTPUT_FORMAT = text\n"
    "OUTPUT_LEVEL = compact\nSERVICES_WATERMARK = 0.5\nRESOLVE_SRC_IP = yes\n"
    "RESOLVE_DEST_IP = no\n";

TEST(RunLog, CompleteRunWithoutDropsOrLookupsHasFiveSummaryLines) {
  ConfiguredRun f(kQuietConf, kLog);
  EXPECT_EQ(f.r.run(), 0);
  EXPECT_EQ(f.r.err.str(), "");
  EXPECT_EQ(f.r.runLog(),
            runLogBlock({"1 accounting records analyzed\n", "1 records matched date and filters\n",
                         "All traffic reports generated with\n",
                         "output-format TEXT in COMPACT output-level.\n",
                         "LOOMtabulator has finished accounting and took 0.00 sec. CPU-time.\n"}));
}

TEST(RunLog, DropsAndLookupsGiveSevenSummaryLines) {
  ConfiguredRun f(
      "NETS_TO_ACCOUNT = 192.168.1.0/24\nNETS_TO_DROP = 172.16.0.0/12\nBRICK_NAME = gw1\n"
      "OUTPUT_FORMAT = both\nOUTPUT_LEVEL = compact\nSERVICES_WATERMARK = 0.5\n"
      "RESOLVE_SRC_IP = yes\nRESOLVE_DEST_IP = no\n",
      kLog + kDroppedLine);
  // Only source addresses are resolved here and the dropped record is not looked up, so this one
  // name gives "1 addresses have been looked up, 0 could not be resolved".
  f.r.names.hosts["192.168.1.10"] = "pc10.lan.example";
  EXPECT_EQ(f.r.run(), 0);
  EXPECT_EQ(f.r.runLog(),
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
    // With the throwers used here control never gets past this call; the return below only
    // satisfies the signature.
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
  // The status follows the exception type: bad_alloc gives ENOMEM, a system_error gives its own
  // code, and anything without an errno gives 255.
  const Case cases[] = {
      {[] { throw std::bad_alloc(); }, ENOMEM, "Error: std::bad_alloc. Exiting.\n"},
      {[] { throw std::system_error(EAGAIN, std::generic_category(), "thread"); }, EAGAIN,
       "Error: thread: " + std::string(std::strerror(EAGAIN)) + ". Exiting.\n"},
      {[] { throw std::runtime_error("odd"); }, 255, "Error: odd. Exiting.\n"},
  };
  for (const Case& c : cases) {
    ConfiguredRun f(kResolvingConf, kLog);
    ThrowingLookup lookup(c.thrower);
    // The context keeps a plain pointer to the lookup, so the lookup must stay alive until run()
    // has returned.
    f.r.prepare = [&lookup](loom::RunContext& ctx) { ctx.platform.names = &lookup; };
    EXPECT_EQ(f.r.run(), c.status) << c.message;
    EXPECT_EQ(f.r.err.str(), c.message);
    // The message is the block's only content: a run that ends this way writes none of the summary
    // lines.
    EXPECT_EQ(f.r.runLog(), runLogBlock({c.message})) << c.message;
  }
}

TEST(RunLog, LookupsWithoutSuccessWriteNoLookupLine) {
  ConfiguredRun f(kResolvingConf, kLog);
  EXPECT_EQ(f.r.run(), 0);
  EXPECT_EQ(f.r.runLog().find("looked up"), std::string::npos);
  // Misses above zero prove that lookups were attempted, so the absent line comes from their lack
  // of success and not from resolving being off.
  EXPECT_GT(f.r.ctx->counters.dnsmisses, 0u);
}

TEST(RunLog, SecondRunAppendsItsOwnBlock) {
  ConfiguredRun f(kQuietConf, kLog);
  // Content that exists before the first run shows that the run log is appended to, not truncated.
  writeFile(f.r.runLogPath, "earlier content\n");
  EXPECT_EQ(f.r.run(), 0);
  std::string first = f.r.runLog();
  f.r.out.clear();
  EXPECT_EQ(f.r.run(), 0);
  std::string both = f.r.runLog();
  ASSERT_EQ(both.substr(0, first.size()), first);
  // The second block must equal the first once the 16 characters of earlier content are cut off,
  // which holds only while both runs get the same date text and CPU time.
  EXPECT_EQ(both.substr(first.size()), first.substr(std::string("earlier content\n").size()));
}

TEST(RunLog, EndLineCarriesTheDateOfTheEnd) {
  ConfiguredRun f("NETS_TO_DROP = 1.0.0.0/8\n", kLog);
  // The first text goes to the start line and the second to the end line. The configuration names
  // no network to account, so the run stops early but still closes its block.
  f.r.dates = {"01.02.2003 04:05:06", "01.02.2003 04:05:09"};
  EXPECT_NE(f.r.run(), 0);
  EXPECT_EQ(f.r.runLog(), kStartLinePrefix + "01.02.2003 04:05:06\n" + kNoNetsLog +
                             kEndLinePrefix + "01.02.2003 04:05:09\n" + kSeparatorLine);
}

TEST(FatalStop, StatusIsTheDateCommandsExitCodeWhenNoSystemErrorIsBehindIt) {
  ConfiguredRun f("BRICK_NAME = gw1\n", kLog);
  f.r.dates = {""};
  // The same configuration ends with 255 when the date command succeeds, as the fatal stop case of
  // WriteFailureIsToldLast shows; here the command's 3 takes that place.
  f.r.dateStatus = 3;
  EXPECT_EQ(f.r.run(), 3);
  // A failed date command leaves the date text empty; the run goes on.
  EXPECT_EQ(f.r.runLog(),
            kStartLinePrefix + "\n" + kNoNetsLog + kEndLinePrefix + "\n" + kSeparatorLine);
}

TEST(FatalStop, RunLogThatCannotBeOpenedLeavesNoTrace) {
  struct Case {
    std::string runLogPath;
    int status;
  };
  loomtest::TempDir dir;
  // The first path lacks its parent directory, which gives ENOENT; the second is itself a
  // directory, which gives EISDIR.
  for (const Case& c : {Case{dir.file("missing/run.log"), ENOENT}, Case{dir.path(), EISDIR}}) {
    // The configuration would come from standard input; it must stay unread.
    InProcessRun r({"-c", "-", "-f", "both", dir.file("router.log")}, "NETS_TO_ACCOUNT=1.0.0.0/8\n");
    r.runLogPath = c.runLogPath;
    EXPECT_EQ(r.run(), c.status);
    EXPECT_EQ(r.err.str(), loomtest::kRunLogUnopenableMessage);
    EXPECT_EQ(r.out.str(), "");
    EXPECT_EQ(r.in.tellg(), 0) << "no configuration is read";
    EXPECT_FALSE(loomtest::fileExists(c.runLogPath + "/run.log"));
  }
}

// A run log that cannot take the block (here /dev/full) loses it, warnings
// that go nowhere else included: told on standard error after the run's
// own message, with the errno as the status unless the run ended on a fault
// of its own.
TEST(RunLog, WriteFailureIsToldLast) {
  struct Case {
    const char* what;
    std::string conf;
    int status;
    std::string messageBefore;
  };
  // On Linux /dev/full opens normally and fails writes with ENOSPC. The complete run has no error
  // of its own and returns that errno, while the fatal stop keeps its 255 and prints its own
  // message first.
  const Case cases[] = {
      {"complete run", kQuietConf, ENOSPC, ""},
      {"fatal stop", "BRICK_NAME = gw1\n", 255, loomtest::kNoNetsMessage},
  };
  for (const Case& c : cases) {
    ConfiguredRun f(c.conf, kLog);
    f.r.runLogPath = "/dev/full";
    EXPECT_EQ(f.run(), c.status) << c.what;
    EXPECT_EQ(f.r.err.str(), c.messageBefore +
                                 "Error: could not write the run log /dev/full completely: " +
                                 std::strerror(ENOSPC) + "\n")
        << c.what;
  }
  ConfiguredRun f(kQuietConf, kLog);
  f.r.runLogPath = "/dev/full";
  f.run();
  // Nine characters cover the newline, the space and "LOOMtab", enough to recognize the start of
  // the report.
  EXPECT_EQ(f.text().substr(0, 9), "\n LOOMtab") << "the report is written all the same";
}

TEST(DateText, RunsTheDateCommandThroughTheShell) {
  loom::DateText d = loom::runDateCommand();
  EXPECT_EQ(d.exitStatus, 0);
  // Accepts text such as "01.02.2003 04:05:06": a dotted date, one space, then anything that
  // starts with a non-space character.
  EXPECT_TRUE(std::regex_match(d.text, std::regex(R"(\d\d\.\d\d\.\d{4} \S.*)"))) << d.text;
  // The run log adds its own newline after the date, so one left over from the command would split
  // the start and end lines.
  EXPECT_EQ(d.text.find('\n'), std::string::npos);
}

}  // namespace
