// Reverse lookups through the per-run cache: one resolver call per distinct
// address, several at a time, and the same reports and counters as if every
// call had gone to the resolver.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "figures/name_cache.h"
#include "support/test_support.h"

namespace {

// A resolver that may be called from several threads and is slow.
class SlowThreadSafeLookup final : public loom::NameLookup {
 public:
  std::optional<std::string> reverseLookup(std::string_view address) override {
    int now = ++inFlight;
    int seen = maxInFlight.load();
    // A failed exchange loads the current maximum into seen, so the loop stops as soon as another
    // thread has stored a value at least as high.
    while (now > seen && !maxInFlight.compare_exchange_weak(seen, now)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    --inFlight;
    std::lock_guard<std::mutex> lock(mutex);
    ++asked[std::string(address)];
    if (address.size() > 0 && (address.back() - '0') % 2 == 0) {
      return "host-" + std::string(address) + ".example";
    }
    return std::nullopt;
  }
  std::optional<std::string> serviceByPort(unsigned, const char*) override {
    return std::nullopt;
  }
  bool concurrent() const override { return true; }

  std::atomic<int> inFlight{0};
  std::atomic<int> maxInFlight{0};
  // Guards asked while lookups run; the tests read the map after the work is done.
  std::mutex mutex;
  std::map<std::string, int> asked;
};

TEST(NameCache, PrefetchAsksEachAddressOnceAndSeveralAtATime) {
  SlowThreadSafeLookup slow;
  loom::NameCache cache;
  std::vector<std::string> texts;
  for (int i = 0; i < 64; ++i) texts.push_back("10.0.0." + std::to_string(i));
  // The views point into texts, which must not change while they are in use.
  std::vector<std::string_view> addresses(texts.begin(), texts.end());
  addresses.insert(addresses.end(), texts.begin(), texts.begin() + 10);  // repeats

  auto start = std::chrono::steady_clock::now();
  cache.prefetch(slow, addresses, 16);
  auto elapsed = std::chrono::steady_clock::now() - start;

  EXPECT_EQ(slow.asked.size(), 64u);
  for (const auto& [a, n] : slow.asked) EXPECT_EQ(n, 1) << a;
  EXPECT_GT(slow.maxInFlight.load(), 1);
  EXPECT_LE(slow.maxInFlight.load(), 16);
  // One after another, 64 calls of 20 ms take at least 1280 ms; sixteen at a time they need about
  // four rounds, or 80 ms.
  EXPECT_LT(elapsed, std::chrono::milliseconds(64 * 20)) << "not one after another";
  EXPECT_EQ(cache.lookup(slow, "10.0.0.2"), "host-10.0.0.2.example");
  EXPECT_EQ(cache.lookup(slow, "10.0.0.3"), std::nullopt);
  EXPECT_EQ(slow.asked.size(), 64u) << "answered from the cache";
}

// The same report with the slow concurrent resolver and with a plain one
// that answers the same: identical bytes and counters.
TEST(NameCache, ReportsAndCountersEqualThoseOfThePlainResolver) {
  auto fill = [](reporttest::ReportFixture& f) {
    f.level("LONG");
    f.format("BOTH");
    f.ctx->settings.CFG_RESOLVE_SRC_IP = "YES";
    f.ctx->settings.CFG_RESOLVE_DEST_IP = "YES";
    // Seven sources and forty destinations, at most 47 distinct addresses, so the sources come
    // back in many records.
    for (int i = 0; i < 40; ++i) {
      f.record("192.168.1." + std::to_string(i % 7), "1", "10.0.0." + std::to_string(i), "0",
               "80", 1000 + i);
    }
  };
  reporttest::ReportFixture plain;
  for (int i = 0; i < 50; ++i) {
    for (const std::string net : {"192.168.1.", "10.0.0."}) {
      std::string a = net + std::to_string(i);
      // Names the even numbers, which matches the last digit rule of the slow resolver; without
      // that the two reports would differ.
      if (i % 2 == 0) plain.names.hosts[a] = "host-" + a + ".example";
    }
  }
  fill(plain);
  plain.runReportsOk();

  reporttest::ReportFixture slowRun;
  SlowThreadSafeLookup slow;
  slowRun.ctx->platform.names = &slow;
  fill(slowRun);
  slowRun.runReportsOk();

  EXPECT_EQ(slowRun.text(), plain.text());
  EXPECT_EQ(slowRun.html(), plain.html());
  EXPECT_EQ(slowRun.ctx->counters.dnszaehler, plain.ctx->counters.dnszaehler);
  EXPECT_EQ(slowRun.ctx->counters.dnsmisses, plain.ctx->counters.dnsmisses);
  // The counters count lookups, not calls to the resolver: their sum exceeds the number of
  // distinct addresses although each address was asked once.
  EXPECT_GT(plain.ctx->counters.dnszaehler + plain.ctx->counters.dnsmisses,
            static_cast<std::uint64_t>(slow.asked.size()));
  for (const auto& [a, n] : slow.asked) EXPECT_EQ(n, 1) << a;
}

}  // namespace
