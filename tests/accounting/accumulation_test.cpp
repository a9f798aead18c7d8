// The sixteen additions of one record, and the literal two-level map
// behind them.
#include <gtest/gtest.h>

#include "accounting/accumulation.h"
#include "support/test_support.h"

namespace {

using acctest::dump;
using loom::AccountingRecord;

// The date, hour and address numbers keep their defaults. The texts are views, so callers pass
// literals, which outlive the record.
AccountingRecord record(std::string_view srcIp, std::string_view srcIf, std::string_view destIp,
                        std::string_view destIf, std::string_view dienst, double bytes) {
  AccountingRecord r;
  r.SRCIP = srcIp;
  r.SRCIF = srcIf;
  r.DESTIP = destIp;
  r.DESTIF = destIf;
  r.DIENST = dienst;
  r.BYTES = bytes;
  return r;
}

TEST(Accumulation, KeysAreReadInByteOrder) {
  loom::TrafficTables t;
  loom::Accumulator acc(t);
  acc.forward(record("2.2.2.2", "3", "9.9.9.9", "x", "80", 1));
  acc.forward(record("10.1.2.3", "10", "9.9.9.9", "x", "", 2));
  acc.forward(record("192.168.1.10", "0 (BRICK)", "9.9.9.9", "x", "zz", 4));
  EXPECT_EQ(dump(t.accS),
            "10.1.2.3: 9.9.9.9=2 SUMME=2\n"
            "192.168.1.10: 9.9.9.9=4 SUMME=4\n"
            "2.2.2.2: 9.9.9.9=1 SUMME=1\n"
            "SUMME: =2 80=1 GESAMT=7 zz=4\n");
  EXPECT_EQ(dump(t.accSI),
            "0 (BRICK): SUMME=4 x=4\n"  // lower-case keys come after "SUMME"
            "10: SUMME=2 x=2\n"
            "3: SUMME=1 x=1\n"
            "SUMME: =2 80=1 GESAMT=7 zz=4\n");
}

// A record of 0 bytes still creates its cells. After it, 5 and 7 bytes for two services share one
// partner cell of 12.
TEST(Accumulation, SameCellsAddUpAndZeroCreatesCells) {
  loom::TrafficTables t;
  loom::Accumulator acc(t);
  acc.forward(record("1.1.1.1", "1", "2.2.2.2", "2", "80", 0));
  EXPECT_EQ(dump(t.accD), "2.2.2.2: 1.1.1.1=0 SUMME=0\nSUMME: 80=0 GESAMT=0\n");
  acc.forward(record("1.1.1.1", "1", "2.2.2.2", "2", "80", 5));
  acc.forward(record("1.1.1.1", "1", "2.2.2.2", "2", "443", 7));
  EXPECT_EQ(dump(t.accD), "2.2.2.2: 1.1.1.1=12 SUMME=12\nSUMME: 443=7 80=5 GESAMT=12\n");
}

// In a reverse record the destination is the accounted side. Service 80 gets 3 + 11 = 14, and with
// 5 for service 53 the grand total is 19.
TEST(Accumulation, AllFourTablesShareTheSummaryRow) {
  loom::TrafficTables t;
  loom::Accumulator acc(t);
  acc.forward(record("1.1.1.1", "1", "2.2.2.2", "2", "80", 3));
  acc.reverse(record("3.3.3.3", "3", "4.4.4.4", "4", "53", 5));
  acc.reverse(record("1.1.1.1", "1", "2.2.2.2", "2", "80", 11));
  const std::string summe = "SUMME: 53=5 80=14 GESAMT=19\n";
  for (const loom::TrafficTable* table : {&t.accS, &t.accD, &t.accSI, &t.accDI}) {
    const std::string d = dump(*table);
    // Digits sort before "S", so the summary row is the last line of each dump and can be compared
    // as its tail.
    EXPECT_EQ(d.substr(d.size() - summe.size()), summe) << d;
  }
  EXPECT_EQ(dump(t.accS),
            "1.1.1.1: 2.2.2.2=3 SUMME=3\n"
            "2.2.2.2: 1.1.1.1=11 SUMME=11\n"
            "4.4.4.4: 3.3.3.3=5 SUMME=5\n" + summe);
}

// "SUMME" and "GESAMT" are plain keys: an address or service of that text
// adds into the summary cells.
TEST(Accumulation, SummaryKeysAreNotGuarded) {
  loom::TrafficTables t;
  loom::Accumulator acc(t);
  acc.forward(record("SUMME", "1", "x", "SUMME", "GESAMT", 5));
  // The service cell and the grand total are both "GESAMT" in the summary row, so 5 is added there
  // twice. The source's own row is that same row and brings x=5 and SUMME=5.
  EXPECT_EQ(dump(t.accS), "SUMME: GESAMT=10 SUMME=5 x=5\n");
  // Here the partner interface is "SUMME", so partner cell and subtotal of row "1" fall together:
  // 5 + 5 = 10.
  EXPECT_EQ(dump(t.accSI), "1: SUMME=10\nSUMME: GESAMT=10\n");
}

// Each one-off call finds the summary row the earlier ones created.
TEST(Accumulation, OneOffCallsAddToExistingTables) {
  loom::TrafficTables t;
  loom::accumulateForward(t, record("1.1.1.1", "1", "2.2.2.2", "2", "80", 1));
  loom::accumulateReverse(t, record("1.1.1.1", "1", "2.2.2.2", "2", "80", 2));
  // The forward call puts 1 byte in row 2, its destination interface; the reverse one puts 2 bytes
  // in row 1, its source interface. The shared service cell holds 3.
  EXPECT_EQ(dump(t.accDI), "1: 2=2 SUMME=2\n2: 1=1 SUMME=1\nSUMME: 80=3 GESAMT=3\n");
}

}  // namespace
