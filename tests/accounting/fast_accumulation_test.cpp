// The accumulation on key ids must leave exactly the tables of the literal
// cell-by-cell additions: same rows, cells, order and the same bits of
// every double, also for fractions, huge counts and the keys "SUMME" and
// "GESAMT".
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "accounting/accumulation.h"
#include "net/address_text.h"

namespace {

using loom::AccountingRecord;

// Comparing bits instead of values also tells 0 from -0 and shows a difference in the last place,
// which printed decimals could round away.
std::string bits(double v) {
  std::uint64_t u;
  std::memcpy(&u, &v, sizeof u);
  return std::to_string(u);
}

// Every row and cell with the exact bits of its value.
std::string exactDump(const loom::TrafficTable& t) {
  std::string out;
  for (const loom::TrafficRow& r : t.rows()) {
    out += std::string(r.key()) + ":";
    for (const loom::TrafficCell& c : r.cells()) out += " " + std::string(c.key) + "=" + bits(c.value);
    out += "\n";
  }
  return out;
}

// The records hold views into `texts`, so both travel together. Moving the struct keeps the
// strings where they are, while a copy's records would still point into the first one's texts.
struct RecordRun {
  std::vector<std::string> texts;  // keeps the record texts alive
  std::vector<std::pair<AccountingRecord, bool>> records;  // record, forward
};

// The generator's sequence is fixed by the standard, so a seed gives the same run each time and a
// failure can be repeated.
RecordRun randomRun(unsigned seed, bool withSummaryKeys) {
  std::mt19937 rng(seed);
  const std::vector<std::string> addresses = {"10.0.0.1", "10.0.0.2", "10.0.0.10", "192.168.1.5",
                                              "", "2.2.2.2", "host", "10.0.0.1\t", "a,b",
                                              "010.0.0.1", "10.0.0.01", "1.2.3.256", "0.0.0.0",
                                              "255.255.255.255", "1.2.3"};
  const std::vector<std::string> interfaces = {"0 (BRICK)", "1", "10", "2",   "",
                                               "00",        "0", "1023", "1024"};
  const std::vector<std::string> services = {"80", "21", "119", "", "40000", "zz", "080",
                                             "0", "00", "65535", "65536", "-1"};
  // Fractions and counts near the limit of exact whole doubles make sums depend on the order of
  // additions, so a changed order can show in the bits.
  const std::vector<double> bytes = {0, 1, 35200, 0.5, 1e15, 9007199254740993.0, -3, 1.1};
  RecordRun run;
  // 600 records with five texts each need 3000 places. Without the reserve the vector would move
  // its strings while growing, and views into short ones would dangle.
  run.texts.reserve(4000);
  auto pick = [&](const std::vector<std::string>& pool) -> std::string_view {
    // The random draw is skipped when no summary keys are wanted, so the two settings give
    // different runs even for the same seed.
    if (withSummaryKeys && rng() % 97 == 0) {
      run.texts.push_back(rng() % 2 ? "SUMME" : "GESAMT");
    } else {
      run.texts.push_back(pool[rng() % pool.size()]);
    }
    return run.texts.back();
  };
  for (int i = 0; i < 600; ++i) {
    AccountingRecord r;
    r.SRCIP = pick(addresses);
    r.SRCIF = pick(interfaces);
    r.DESTIP = pick(addresses);
    r.DESTIF = pick(interfaces);
    r.DIENST = pick(services);
    r.BYTES = bytes[rng() % bytes.size()] * (1 + rng() % 3);
    // About half the records bring their addresses as numbers and the rest only as text, so both
    // ways are mixed within one run and must meet in the same rows.
    if (rng() % 2 == 0) {
      // As the log reader hands records on: the addresses read already.
      r.quadsRead = true;
      r.srcIsQuad = loom::canonicalQuad(r.SRCIP, r.srcQuad);
      r.destIsQuad = loom::canonicalQuad(r.DESTIP, r.destQuad);
    }
    const int times = 1 + static_cast<int>(rng() % 2);  // overlapping account networks
    // A repeated record draws its direction anew, so it may be added forward and reverse or twice
    // the same way.
    for (int t = 0; t < times; ++t) run.records.emplace_back(r, rng() % 2 == 0);
  }
  return run;
}

class FastAccumulation : public ::testing::TestWithParam<std::tuple<unsigned, bool>> {};

TEST_P(FastAccumulation, EqualsLiteralAdditions) {
  const auto [seed, withSummaryKeys] = GetParam();
  RecordRun run = randomRun(seed, withSummaryKeys);
  loom::TrafficTables literal, fast;
  loom::Accumulator slow(literal);
  loom::TrafficAccumulator quick(fast);
  // Both sides get the same records in the same order; otherwise rounding alone could make the
  // bits differ.
  for (const auto& [record, forward] : run.records) {
    if (forward) {
      slow.forward(record);
      quick.forward(record);
    } else {
      slow.reverse(record);
      quick.reverse(record);
    }
  }
  // The quick tables are read only after finish(), while the literal ones can be read at once.
  quick.finish();
  EXPECT_EQ(exactDump(fast.accS), exactDump(literal.accS));
  EXPECT_EQ(exactDump(fast.accD), exactDump(literal.accD));
  EXPECT_EQ(exactDump(fast.accSI), exactDump(literal.accSI));
  EXPECT_EQ(exactDump(fast.accDI), exactDump(literal.accDI));
}

// Only subtotals and summary rows, as the COMPACT and SHORT reports read.
std::string subtotalDump(const loom::TrafficTable& t) {
  std::string out;
  for (const loom::TrafficRow& r : t.rows()) {
    out += std::string(r.key()) + ":";
    for (const loom::TrafficCell& c : r.cells()) {
      // Partner cells are left out on both sides, since the quick accumulator is told not to keep
      // them. The summary row is compared in full.
      if (r.key() == "SUMME" || c.key == "SUMME") {
        out += " " + std::string(c.key) + "=" + bits(c.value);
      }
    }
    out += "\n";
  }
  return out;
}

TEST_P(FastAccumulation, WithoutPartnerCellsKeepsSubtotalsExact) {
  const auto [seed, withSummaryKeys] = GetParam();
  // The shifted seeds, 101 to 105, give runs other than those of the test above.
  RecordRun run = randomRun(seed + 100, withSummaryKeys);
  loom::TrafficTables literal, fast;
  loom::Accumulator slow(literal);
  loom::TrafficAccumulator quick(fast, /*partnerCells=*/false);
  for (const auto& [record, forward] : run.records) {
    if (forward) {
      slow.forward(record);
      quick.forward(record);
    } else {
      slow.reverse(record);
      quick.reverse(record);
    }
  }
  quick.finish();
  for (auto member : {&loom::TrafficTables::accS, &loom::TrafficTables::accD,
                      &loom::TrafficTables::accSI, &loom::TrafficTables::accDI}) {
    EXPECT_EQ(subtotalDump(fast.*member), subtotalDump(literal.*member));
  }
  // Only runs without summary keys are held to entry rows of a single cell.
  if (!withSummaryKeys) {
    for (const loom::TrafficRow& r : fast.accS.rows()) {
      if (r.key() != "SUMME") {
        EXPECT_EQ(r.size(), 1u) << "entry rows hold just the subtotal";
      }
    }
  }
}

// Five seeds with and without summary keys make ten runs of each parameterized test.
INSTANTIATE_TEST_SUITE_P(Seeds, FastAccumulation,
                         ::testing::Combine(::testing::Values(1u, 2u, 3u, 4u, 5u),
                                            ::testing::Bool()));

TEST(FastAccumulationEdge, NothingAddedLeavesEmptyTables) {
  loom::TrafficTables t;
  loom::TrafficAccumulator quick(t);
  quick.finish();
  EXPECT_TRUE(t.accS.empty());
  EXPECT_TRUE(t.accDI.empty());
  // Without additions not even the summary row is created, so a reader has to expect a null row.
  EXPECT_EQ(t.accS.findRow("SUMME"), nullptr);
}

}  // namespace
