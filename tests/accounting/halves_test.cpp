// A log read as two halves at once must give exactly what the same log read
// in order gives: tables, counters, reports, run log, messages and status,
// also when the halves have to be thrown away and when a stop happens in
// the second half only.
#include <gtest/gtest.h>

#include <random>

#include "support/test_support.h"

namespace {

using loomtest::acctLine;
using loomtest::ConfiguredRun;

struct Outcome {
  int status;
  bool readAsHalves;
  std::string out, err, runLog, text, html;
  loom::Counters counters;
};

Outcome runOnce(const std::string& config, const std::string& log, bool halves) {
  ConfiguredRun run(config, log);
  run.r.prepare = [halves](loom::RunContext& c) {
    c.accounting.halvesFromSize = halves ? 0 : ~std::uint64_t{0};
  };
  Outcome o;
  o.status = run.run();
  o.readAsHalves = run.r.ctx->accounting.readAsHalves;
  o.out = run.r.out.str();
  o.err = run.r.err.str();
  o.runLog = run.r.runLog();
  o.text = run.text();
  o.html = run.html();
  o.counters = run.counters();
  return o;
}

// `halvesKept`: whether the halves' tables are to be used (else they were
// thrown away, or a stop came first).
void expectSame(const std::string& config, const std::string& log, bool halvesKept = false) {
  const Outcome inOrder = runOnce(config, log, false);
  const Outcome halves = runOnce(config, log, true);
  EXPECT_FALSE(inOrder.readAsHalves);
  EXPECT_EQ(halves.readAsHalves, halvesKept) << log.substr(log.size() - 120);
  EXPECT_EQ(halves.status, inOrder.status);
  EXPECT_EQ(halves.out, inOrder.out);
  EXPECT_EQ(halves.err, inOrder.err);
  EXPECT_EQ(halves.runLog, inOrder.runLog);
  EXPECT_EQ(halves.text, inOrder.text);
  EXPECT_EQ(halves.html, inOrder.html);
  EXPECT_EQ(halves.counters.anzahlacctzeilen, inOrder.counters.anzahlacctzeilen);
  EXPECT_EQ(halves.counters.matchedacctzeilen, inOrder.counters.matchedacctzeilen);
  EXPECT_EQ(halves.counters.countDropped, inOrder.counters.countDropped);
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

// Fractions, counts past 2^53 and the key "SUMME" make the order of
// additions matter: the halves are dropped and the log is read in order.
TEST(Halves, OrderSensitiveSumsFallBackToReadingInOrder) {
  auto accounted = [](const std::string& dest, const std::string& bytes) {
    return acctLine("192.168.1.5:1025/1", dest, bytes, "0") + "\n";
  };
  for (const char* odd : {"0.1", "1e17", "9007199254740993", "1e999"}) {
    expectSame(kConfig, randomLog(7, 600) + accounted("10.1.2.3:80/0", odd));
  }
  expectSame(kConfig, randomLog(8, 600) + accounted("SUMME:80/0", "5"));
  expectSame(kConfig, randomLog(9, 600) + accounted("10.1.2.3:GESAMT/0", "5"));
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
  expectSame(kConfig, randomLog(5, 3) + std::string(1000, 'y'));
}

}  // namespace
