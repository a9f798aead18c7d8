// A log read in slices at once (two halves, or three or five slices) must
// give exactly what the same log read in order gives: tables, counters,
// reports, run log, messages and status, also when the sums of a slice have
// to be thrown away and when a stop happens in a later slice only.
#include <gtest/gtest.h>

#include <random>

#include "support/test_support.h"

namespace {

using loomtest::acctLine;
using loomtest::ConfiguredRun;

struct Outcome {
  int status;
  bool readInSlices;
  std::string out, err, runLog, text, html;
  loom::Counters counters;
};

// `slices` 0: read in order.
Outcome runOnce(const std::string& config, const std::string& log, unsigned slices) {
  ConfiguredRun run(config, log);
  run.r.prepare = [slices](loom::RunContext& c) { loomtest::readLogsIn(c, slices); };
  Outcome o;
  o.status = run.run();
  o.readInSlices = run.r.ctx->accounting.readInSlices;
  o.out = run.r.out.str();
  o.err = run.r.err.str();
  o.runLog = run.r.runLog();
  o.text = run.text();
  o.html = run.html();
  o.counters = run.counters();
  return o;
}

// `slicesKept`: whether the sums of every slice are to be used (else some
// were thrown away, or a stop came first).
void expectSame(const std::string& config, const std::string& log, bool slicesKept = false) {
  const Outcome inOrder = runOnce(config, log, 0);
  EXPECT_FALSE(inOrder.readInSlices);
  for (unsigned slices : {2u, 3u, 5u}) {
    const Outcome read = runOnce(config, log, slices);
    const std::string where = std::to_string(slices) + " slices, log ending " +
                              log.substr(log.size() - std::min<std::size_t>(log.size(), 120));
    EXPECT_EQ(read.readInSlices, slicesKept) << where;
    EXPECT_EQ(read.status, inOrder.status) << where;
    EXPECT_EQ(read.out, inOrder.out) << where;
    EXPECT_EQ(read.err, inOrder.err) << where;
    EXPECT_EQ(read.runLog, inOrder.runLog) << where;
    EXPECT_EQ(read.text, inOrder.text) << where;
    EXPECT_EQ(read.html, inOrder.html) << where;
    EXPECT_EQ(read.counters.anzahlacctzeilen, inOrder.counters.anzahlacctzeilen) << where;
    EXPECT_EQ(read.counters.matchedacctzeilen, inOrder.counters.matchedacctzeilen) << where;
    EXPECT_EQ(read.counters.countDropped, inOrder.counters.countDropped) << where;
  }
}

std::string line(std::mt19937& rng, const std::string& router, const std::string& bytes) {
  const char* inside[] = {"192.168.1.5", "192.168.1.7", "192.168.1.10", "192.168.1.200"};
  const char* outside[] = {"10.1.2.3", "10.20.30.40", "172.16.0.9", "8.8.4.4", "010.1.2.3",
                           "host"};
  const char* ports[] = {"80", "443", "20", "119", "25", "40000", ""};
  std::string src = std::string(inside[rng() % 4]) + ":" + std::to_string(1024 + rng() % 9) +
                    "/" + std::to_string(rng() % 4);
  std::string dst = std::string(outside[rng() % 6]) + ":" + ports[rng() % 7] + "/0";
  if (rng() % 3 == 0) std::swap(src, dst);
  return acctLine(src, dst, bytes, std::to_string(rng() % 100000), router) + "\n";
}

std::string randomLog(unsigned seed, int lines) {
  std::mt19937 rng(seed);
  std::string log;
  for (int i = 0; i < lines; ++i) {
    if (rng() % 4 == 0) {
      log += "Jan 15 10:42:07 gw1 kernel: something else\n";
      continue;
    }
    std::string bytes = std::to_string(rng() % 5000000);
    log += line(rng, rng() % 5 == 0 ? "gw2" : "gw1", bytes);
  }
  return log;
}

const std::string kConfig =
    "NETS_TO_ACCOUNT = 192.168.1.0/24, 10.0.0.0/8\nNETS_TO_DROP = 172.16.0.0/12\n"
    "BRICK_NAME = gw1\nOUTPUT_FORMAT = BOTH\nOUTPUT_LEVEL = LONG\nSERVICES_WATERMARK = 1\n"
    "RESOLVE_SRC_IP = NO\nRESOLVE_DEST_IP = NO\n";

TEST(Halves, SameAsInOrderForEveryLevel) {
  for (unsigned seed : {1u, 2u, 3u}) {
    for (const char* level : {"LONG", "SHORT", "COMPACT"}) {
      std::string config = kConfig + "OUTPUT_LEVEL = " + level + "\n";
      expectSame(config, randomLog(seed, 800), true);
    }
  }
}

std::string accounted(const std::string& dest, const std::string& bytes) {
  return acctLine("192.168.1.5:1025/1", dest, bytes, "0") + "\n";
}

// Fractions, counts past 2^53 and the key "SUMME" make the order of
// additions matter: the slice that holds one and every slice after it are
// read once more, in order.
TEST(Halves, OrderSensitiveSumsFallBackToReadingInOrder) {
  for (const char* odd : {"0.1", "1e17", "9007199254740993", "1e999"}) {
    expectSame(kConfig, randomLog(7, 600) + accounted("10.1.2.3:80/0", odd));
  }
  expectSame(kConfig, randomLog(8, 600) + accounted("SUMME:80/0", "5"));
  expectSame(kConfig, randomLog(9, 600) + accounted("10.1.2.3:GESAMT/0", "5"));
}

// The same in a middle slice: the slices before it are kept, and the lines
// after it reach cells the kept slices summed already.
TEST(Halves, OrderSensitiveSumsInAMiddleSlice) {
  for (const char* odd : {"0.1", "0.7", "1e17"}) {
    expectSame(kConfig, randomLog(10, 500) + accounted("10.1.2.3:80/0", odd) +
                            randomLog(10, 500) + accounted("10.1.2.3:80/0", "0.3"));
  }
  expectSame(kConfig, randomLog(11, 500) + accounted("SUMME:80/0", "5") + randomLog(12, 500));
}

TEST(Halves, StopInTheSecondHalfOnlyIsTheSameStop) {
  // The first half holds no line that reaches the account stage or the
  // patterns; the second half does.
  std::string quiet;
  for (int i = 0; i < 400; ++i) quiet += "Jan 15 10:42:07 gw1 kernel: nothing\n";
  std::mt19937 rng(3);
  std::string loud;
  for (int i = 0; i < 400; ++i) loud += line(rng, "gw1", "100");
  const std::string log = quiet + loud;
  expectSame("NETS_TO_ACCOUNT = 192.168.1.0/24, junk\nBRICK_NAME = gw1\n", log);
  expectSame("NETS_TO_ACCOUNT = 192.168.1.0/24\nNETS_TO_DROP = 1.0.0.0/8, junk\n", log);
  expectSame("NETS_TO_ACCOUNT = 192.168.1.0/24\nBRICK_NAME = gw(1\n", log);
  expectSame("NETS_TO_ACCOUNT = 192.168.1.0/24\nACC_DATE_YEAR = 19[99\n", log);
  // And a stop in both halves: the first one counts.
  expectSame("NETS_TO_ACCOUNT = junk\n", loud + loud);
}

TEST(Halves, NoRecordAndEmptyHalves) {
  expectSame(kConfig, "Jan 15 10:42:07 gw1 kernel: nothing\n", true);
  expectSame(kConfig, "");
  expectSame(kConfig, std::string(1000, 'x') + "\n" + randomLog(4, 3), true);
  expectSame(kConfig, randomLog(5, 3) + std::string(4000, 'y'));  // no line starts past a fifth
}

}  // namespace
