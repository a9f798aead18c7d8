// The bytes per record date, summed beside the tables: every addition to
// the tables adds to its day, also after the switch to literal additions
// and when two accumulators over two slices of a log are merged.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "accounting/accumulation.h"

namespace {

using loom::AccountingRecord;

// Only date, bytes and source vary; the other fields are fixed, so differences between the sums
// come from the dates.
AccountingRecord record(std::string_view date, double bytes, std::string_view src = "10.0.0.1") {
  AccountingRecord r;
  r.SRCIP = src;
  r.SRCIF = "1";
  r.DESTIP = "192.168.1.5";
  r.DESTIF = "0 (BRICK)";
  r.DIENST = "80";
  r.BYTES = bytes;
  r.DATE = date;
  return r;
}

// The map orders by date text, so these comparisons do not check the order in which the dates
// first came.
std::map<std::string, double> days(const loom::TrafficTables& t) {
  std::map<std::string, double> m;
  for (const auto& [date, bytes] : t.days.sums()) m[date] = bytes;
  return m;
}

double grandTotal(const loom::TrafficTables& t) {
  // -1 marks a missing grand total, which a plain 0 would hide.
  return t.accS.get(loom::SUMME, loom::GESAMT).value_or(-1);
}

TEST(DaySums, EveryAdditionCountsForItsDate) {
  loom::TrafficTables t;
  loom::TrafficAccumulator a(t, /*partnerCells=*/false, /*daySums=*/true);
  a.forward(record("15.01.1999", 100));
  a.reverse(record("16.01.1999", 20));
  // One record in two account networks is added twice.
  a.forward(record("15.01.1999", 7));
  a.reverse(record("15.01.1999", 7));
  a.forward(record("", 0));
  a.finish();
  // 15.01.1999 gets 100 + 7 + 7 = 114, the twice-added record counting twice, as it does in the
  // tables. The empty date is a key like the others and has an entry even with 0 bytes.
  EXPECT_EQ(days(t), (std::map<std::string, double>{
                         {"", 0}, {"15.01.1999", 114}, {"16.01.1999", 20}}));
  EXPECT_EQ(grandTotal(t), 134);
}

// With the default arguments the tables are filled while the day sums stay empty.
TEST(DaySums, KeptOnlyWhenAskedFor) {
  loom::TrafficTables t;
  loom::TrafficAccumulator a(t);
  a.forward(record("15.01.1999", 100));
  a.finish();
  EXPECT_TRUE(t.days.empty());
  EXPECT_EQ(grandTotal(t), 100);
}

TEST(DaySums, GoOnAfterASummaryKeyMakesTheAdditionsLiteral) {
  loom::TrafficTables t;
  loom::TrafficAccumulator a(t, true, true);
  a.forward(record("01.02.2000", 5));
  // The source text equals the summary row's key. The additions before, at and after this record
  // must all reach their dates: 5 + 6 = 11 on the first, 7 on the second.
  a.forward(record("01.02.2000", 6, "SUMME"));
  a.forward(record("02.02.2000", 7));
  a.finish();
  EXPECT_EQ(days(t), (std::map<std::string, double>{{"01.02.2000", 11}, {"02.02.2000", 7}}));
}

TEST(DaySums, TwoSlicesMergeIntoTheSumsOfTheWhole) {
  loom::TrafficTables whole, first, second;
  loom::TrafficAccumulator all(whole, true, true);
  loom::TrafficAccumulator a(first, true, true);
  loom::TrafficAccumulator b(second, true, true);
  const std::vector<AccountingRecord> records = {
      record("01.02.2000", 5), record("02.02.2000", 6), record("01.02.2000", 7),
      record("03.02.2000", 8), record("02.02.2000", 9)};
  for (std::size_t i = 0; i < records.size(); ++i) {
    all.forward(records[i]);
    (i < 2 ? a : b).forward(records[i]);
  }
  // The merge comes before finish(), and only the accumulator that takes the figures is finished.
  // The first date then has 5 + 7 = 12 and the second 6 + 9 = 15.
  a.mergeFrom(b);
  a.finish();
  all.finish();
  EXPECT_EQ(days(first), days(whole));
  EXPECT_EQ(days(first), (std::map<std::string, double>{
                             {"01.02.2000", 12}, {"02.02.2000", 15}, {"03.02.2000", 8}}));
}

}  // namespace
