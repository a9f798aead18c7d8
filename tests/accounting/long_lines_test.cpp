// Lines longer than the line limit in whole runs: each is skipped whole and
// named on standard error, the lines around it give exactly the reports
// they give without it, the run log counts it, and the run ends with a
// non-zero status; read in order, in slices, compressed or from a pipe.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "input/compression.h"
#include "support/test_support.h"

namespace {

using loom::Compression;
using loomtest::acctLine;
using loomtest::ConfiguredRun;

// Small, so that the tests need no gigabytes.
constexpr std::size_t kLimit = std::size_t{1} << 20;

const std::string kConfig =
    "NETS_TO_ACCOUNT = 192.168.1.0/24, 10.0.0.0/8\nNETS_TO_DROP = 172.16.0.0/12\n"
    "BRICK_NAME = gw1\nOUTPUT_FORMAT = BOTH\nOUTPUT_LEVEL = LONG\nSERVICES_WATERMARK = 1\n"
    "RESOLVE_SRC_IP = NO\nRESOLVE_DEST_IP = NO\n";

enum class Delivery { InOrder, TwoSlices, ThreeSlices, FiveSlices, Gzip, Fifo };

const Delivery kDeliveries[] = {Delivery::InOrder,    Delivery::TwoSlices, Delivery::ThreeSlices,
                                Delivery::FiveSlices, Delivery::Gzip,      Delivery::Fifo};

const char* nameOf(Delivery how) {
  switch (how) {
    case Delivery::InOrder: return "in order";
    case Delivery::TwoSlices: return "2 slices";
    case Delivery::ThreeSlices: return "3 slices";
    case Delivery::FiveSlices: return "5 slices";
    case Delivery::Gzip: return "gzip";
    case Delivery::Fifo: return "FIFO";
  }
  return "?";
}

unsigned slicesOf(Delivery how) {
  switch (how) {
    case Delivery::TwoSlices: return 2;
    case Delivery::ThreeSlices: return 3;
    case Delivery::FiveSlices: return 5;
    default: return 0;
  }
}

struct Outcome {
  int status = -1;
  std::string out, err, runLog, text, html;
  loom::Counters counters;
  bool reportWritten = false;
};

// A whole run on `log` with the line limit kLimit; the log's path reads
// "LOG" in standard error.
Outcome runOn(const std::string& log, Delivery how) {
  ConfiguredRun run(kConfig, how == Delivery::Gzip ? loomtest::compressed(Compression::Gzip, log)
                                                   : log);
  run.r.prepare = [how](loom::RunContext& c) {
    c.accounting.lineLimit = kLimit;
    loomtest::readLogsIn(c, slicesOf(how));
  };
  std::thread writer;
  if (how == Delivery::Fifo) {
    ::unlink(run.logPath.c_str());
    EXPECT_EQ(::mkfifo(run.logPath.c_str(), 0600), 0);
    writer = std::thread([&] {
      const int fd = ::open(run.logPath.c_str(), O_WRONLY);
      // In pieces as a pipe delivers them, so a long line spans many reads.
      for (std::size_t at = 0; fd >= 0 && at < log.size();) {
        const ssize_t n =
            ::write(fd, log.data() + at, std::min<std::size_t>(log.size() - at, 60000));
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
      }
      ::close(fd);
    });
  }
  Outcome o;
  o.status = run.run();
  if (writer.joinable()) writer.join();
  o.out = run.r.out.str();
  o.err = run.r.err.str();
  for (std::size_t at; (at = o.err.find(run.logPath)) != std::string::npos;) {
    o.err.replace(at, run.logPath.size(), "LOG");
  }
  o.runLog = run.r.runLog();
  o.reportWritten = loomtest::fileExists(run.textReport);
  if (o.reportWritten) {
    o.text = run.text();
    o.html = run.html();
  }
  o.counters = run.counters();
  return o;
}

std::string notice(std::uint64_t at) {
  return "LOG: line at byte " + std::to_string(at) + " is longer than " +
         std::to_string(kLimit) + " bytes; skipped\n";
}

// Accounting lines of the configured router and others, and other lines.
std::string goodLines(unsigned seed, int count) {
  std::mt19937 rng(seed);
  const char* inside[] = {"192.168.1.5", "192.168.1.7", "192.168.1.10"};
  const char* outside[] = {"10.1.2.3", "10.20.30.40", "172.16.0.9", "8.8.4.4"};
  const char* ports[] = {"80", "443", "25", "40000"};
  std::string log;
  for (int i = 0; i < count; ++i) {
    if (rng() % 5 == 0) {
      log += "Jan 15 10:42:07 gw1 kernel: something else\n";
      continue;
    }
    std::string src = std::string(inside[rng() % 3]) + ":1025/" + std::to_string(rng() % 3);
    std::string dst = std::string(outside[rng() % 4]) + ":" + ports[rng() % 4] + "/0";
    if (rng() % 3 == 0) std::swap(src, dst);
    log += acctLine(src, dst, std::to_string(rng() % 5000000), std::to_string(rng() % 1000),
                    rng() % 6 == 0 ? "gw2" : "gw1") +
           "\n";
  }
  return log;
}

// An accounting line that counts when it is kept.
std::string accounted(const std::string& bytes = "777") {
  return acctLine("192.168.1.5:1025/1", "10.1.2.3:80/0", bytes, "0");
}

// `line` made `length` bytes long by a last field that is never read.
std::string padded(const std::string& line, std::size_t length) {
  return line + " " + std::string(length - line.size() - 1, 'x');
}

// The run log of `clean` with the count of `skipped` lines where it belongs.
std::string withSkippedCount(std::string runLog, std::size_t skipped) {
  const std::size_t at = runLog.find("All traffic reports generated with\n");
  EXPECT_NE(at, std::string::npos);
  if (at != std::string::npos) {
    runLog.insert(at, std::to_string(skipped) + " over-long lines skipped\n");
  }
  return runLog;
}

struct LongLineCase {
  const char* name;
  std::string before;
  std::vector<std::string> longLines;  // each with its line end, but the log's last
  std::string after;
};

void PrintTo(const LongLineCase& c, std::ostream* os) { *os << c.name; }

class LongLines : public testing::TestWithParam<LongLineCase> {};

TEST_P(LongLines, CostOnlyThemselves) {
  const LongLineCase& c = GetParam();
  std::string log = c.before;
  std::string notices;
  for (const std::string& line : c.longLines) {
    notices += notice(log.size());
    log += line;
  }
  log += c.after;
  for (Delivery how : kDeliveries) {
    SCOPED_TRACE(nameOf(how));
    const Outcome clean = runOn(c.before + c.after, how);
    const Outcome got = runOn(log, how);
    ASSERT_EQ(clean.status, 0) << clean.err;
    EXPECT_EQ(got.status, 255);
    EXPECT_EQ(got.err, notices);
    EXPECT_EQ(got.out, clean.out);
    EXPECT_TRUE(got.text == clean.text);
    EXPECT_TRUE(got.html == clean.html);
    EXPECT_EQ(got.runLog, withSkippedCount(clean.runLog, c.longLines.size()));
    EXPECT_EQ(got.counters.anzahlacctzeilen, clean.counters.anzahlacctzeilen);
    EXPECT_EQ(got.counters.matchedacctzeilen, clean.counters.matchedacctzeilen);
    EXPECT_EQ(got.counters.countDropped, clean.counters.countDropped);
    EXPECT_EQ(got.counters.overlongLines, c.longLines.size());
  }
}

// About 550 KB before and 270 KB after a long line: read in slices, it
// crosses the share points of the slices, in the first slice or a later one.
INSTANTIATE_TEST_SUITE_P(
    Skipped, LongLines,
    testing::Values(
        LongLineCase{"AccountingLineOneByteOver", goodLines(1, 6000),
                     {padded(accounted(), kLimit + 1) + "\n"}, goodLines(2, 3000)},
        LongLineCase{"ZeroBytes", goodLines(3, 6000), {std::string(kLimit + 1, '\0') + "\n"},
                     goodLines(4, 3000)},
        // The marker only in the part past the limit, three buffers in.
        LongLineCase{"MarkerFarPastTheLimit", goodLines(5, 6000),
                     {std::string(3 * kLimit, 'p') + " " + accounted() + "\n"},
                     goodLines(6, 3000)},
        LongLineCase{"TwoInARow", goodLines(7, 6000),
                     {std::string(kLimit + 1, 'q') + "\n", padded(accounted(), kLimit + 9) + "\n"},
                     goodLines(8, 3000)},
        // A fraction makes the sums inexact: the slices from it on are read
        // once more in order, and the long line is still named once.
        LongLineCase{"AfterAnInexactSum", goodLines(9, 6000) + accounted("0.1") + "\n",
                     {std::string(2 * kLimit, 'r') + "\n"}, goodLines(10, 3000)},
        LongLineCase{"LastLineWithoutLineEnd", goodLines(11, 6000),
                     {std::string(2 * kLimit, 's')}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A line of exactly the limit is kept, one byte more is not, whether a line
// end follows or the log ends.
TEST(LongLines, TheLimitIsTheLongestLineKept) {
  struct Case {
    std::size_t length;
    const char* end;
    bool kept;
  };
  const std::string before = goodLines(12, 2000);
  for (const Case& c : {Case{kLimit, "\n", true}, Case{kLimit, "", true},
                        Case{kLimit + 1, "\n", false}, Case{kLimit + 1, "", false}}) {
    for (Delivery how : kDeliveries) {
      SCOPED_TRACE(std::to_string(c.length) + (*c.end ? " with line end, " : " at the end, ") +
                   nameOf(how));
      const Outcome got = runOn(before + padded(accounted(), c.length) + c.end, how);
      const Outcome want = runOn(before + (c.kept ? accounted() + c.end : ""), how);
      EXPECT_EQ(got.status, c.kept ? 0 : 255);
      EXPECT_EQ(got.err, c.kept ? "" : notice(before.size()));
      EXPECT_TRUE(got.text == want.text);
      EXPECT_EQ(got.counters.anzahlacctzeilen, want.counters.anzahlacctzeilen);
      EXPECT_EQ(got.counters.overlongLines, c.kept ? 0u : 1u);
    }
  }
}

// A log of nothing but a line without end: it is named, and the run stops
// as every run without a record does.
TEST(LongLines, NothingElseEndsInTheNoRecordStop) {
  const std::string zeros(std::size_t{64} << 20, '\0');
  for (Delivery how : {Delivery::Gzip, Delivery::InOrder, Delivery::TwoSlices, Delivery::Fifo}) {
    SCOPED_TRACE(nameOf(how));
    const Outcome got =
        runOn(how == Delivery::Gzip ? zeros : std::string(4 * kLimit, '\0'), how);
    EXPECT_EQ(got.status, 255);
    EXPECT_EQ(got.err, notice(0) + loomtest::kNoRecordMessage);
    EXPECT_EQ(loomtest::runLogTail(got.runLog, 3),
              loomtest::kNoRecordLog + loomtest::kEndLinePrefix + loomtest::kFakeDate + "\n" +
                  loomtest::kSeparatorLine);
    EXPECT_FALSE(got.reportWritten);
  }
}

}  // namespace
