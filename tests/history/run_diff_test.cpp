// The run's change to the history, worked out before either store is
// touched: stored rows of the replaced days and a run in, the rows new,
// changed, the same and gone and the month and year changes out.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "history/run_diff.h"

namespace {

using loom::DayHistory;
using loom::KeyBytes;
using loom::PeriodChange;
using loom::RollupChange;
using loom::RowChange;
using loom::RunDiff;
using loom::RunHistory;
using loom::StoredDay;

constexpr RowChange kSame = RowChange::Same;
constexpr RowChange kNew = RowChange::New;
constexpr RowChange kChanged = RowChange::Changed;

// A day's rows: services and the keys of table kinds 0 and 1.
struct Rows {
  std::vector<KeyBytes> services;
  std::vector<KeyBytes> keys0;
  std::vector<KeyBytes> keys1;
};

struct DayCase {
  std::string day;
  Rows run;
  std::optional<Rows> stored;  // nothing: the store does not have the day
};

// What the diff says of one day: row changes of services, kinds 0 and 1,
// and the gone keys of each.
struct DayExpected {
  bool stored;
  std::vector<RowChange> services, keys0, keys1;
  std::vector<std::string> goneServices, goneKeys0, goneKeys1;
};

// bytes, counted, old, gone.
RollupChange change(double bytes, bool old, bool gone) { return {bytes, true, old, gone}; }

struct Case {
  const char* what;
  std::vector<DayCase> days;
  std::set<std::string> monthsAnew;
  std::vector<DayExpected> expected;
  std::vector<PeriodChange> months;
  std::vector<PeriodChange> years;
};

const Case kCases[] = {
    {"a day the store does not have: every row new, every key added",
     {{"2025-01-14", {{{"80", 9}}, {{"a", 5}, {"b", 4}}, {{"x", 9}}}, std::nullopt}},
     {},
     {{false, {kNew}, {kNew, kNew}, {kNew}, {}, {}, {}}},
     {{"2025-01", 0, "a", change(5, false, false)},
      {"2025-01", 0, "b", change(4, false, false)},
      {"2025-01", 1, "x", change(9, false, false)}},
     {{"2025", 0, "a", change(5, false, false)},
      {"2025", 0, "b", change(4, false, false)},
      {"2025", 1, "x", change(9, false, false)}}},
    {"the same rows again: nothing written",
     {{"2025-01-14", {{{"80", 9}}, {{"a", 5}}, {}}, Rows{{{"80", 9}}, {{"a", 5}}, {}}}},
     {},
     {{true, {kSame}, {kSame}, {}, {}, {}, {}}},
     {},
     {}},
    {"changed, new and gone rows; a kind the run no longer has",
     {{"2025-01-14",
       {{{"443", 1}}, {{"a", 5}, {"b", 9}, {"c", 1}}, {}},
       Rows{{{"80", 5}}, {{"a", 5}, {"b", 7}}, {{"x", 3}, {"y", 0}}}}},
     {},
     {{true, {kNew}, {kSame, kChanged, kNew}, {}, {"80"}, {}, {"x", "y"}}},
     {{"2025-01", 0, "b", change(2, true, false)},
      {"2025-01", 0, "c", change(1, false, false)},
      {"2025-01", 1, "x", change(-3, true, true)},
      {"2025-01", 1, "y", change(0, true, true)}},
     {{"2025", 0, "b", change(2, true, false)},
      {"2025", 0, "c", change(1, false, false)},
      {"2025", 1, "x", change(-3, true, true)},
      {"2025", 1, "y", change(0, true, true)}}},
    {"a key of two days of a month is written once with both differences",
     {{"2025-01-14", {{}, {{"k", 6}}, {}}, Rows{{}, {{"k", 4}}, {}}},
      {"2025-01-15", {{}, {{"k", 1}}, {}}, std::nullopt}},
     {},
     {{true, {}, {kChanged}, {}, {}, {}, {}}, {false, {}, {kNew}, {}, {}, {}, {}}},
     {{"2025-01", 0, "k", change(3, true, false)}},
     {{"2025", 0, "k", change(3, true, false)}}},
    {"a key gone from one day and brought by another: its row stays unless no day has it",
     {{"2025-01-14", {{}, {}, {}}, Rows{{}, {{"k", 4}}, {}}},
      {"2025-01-15", {{}, {{"k", 4}}, {}}, std::nullopt}},
     {},
     {{true, {}, {}, {}, {}, {"k"}, {}}, {false, {}, {kNew}, {}, {}, {}, {}}},
     {{"2025-01", 0, "k", change(0, true, true)}},
     {{"2025", 0, "k", change(0, true, true)}}},
    {"a month summed anew gets no changes, nor its year from it",
     {{"2025-01-14", {{}, {{"k", 6}}, {}}, Rows{{}, {{"k", 4}}, {}}},
      {"2025-02-03", {{}, {{"k", 1}}, {}}, std::nullopt}},
     {"2025-01"},
     {{true, {}, {kChanged}, {}, {}, {}, {}}, {false, {}, {kNew}, {}, {}, {}, {}}},
     {{"2025-02", 0, "k", change(1, false, false)}},
     {{"2025", 0, "k", change(1, false, false)}}},
    {"months fold into their years; years apart",
     {{"2024-12-31", {{}, {{"k", 2}}, {}}, Rows{{}, {{"k", 3}}, {}}},
      {"2025-01-14", {{}, {{"k", 6}}, {}}, Rows{{}, {{"k", 4}}, {}}},
      {"2025-02-03", {{}, {{"k", 1}, {"m", 2}}, {}}, Rows{{}, {{"k", 1}}, {}}}},
     {},
     {{true, {}, {kChanged}, {}, {}, {}, {}},
      {true, {}, {kChanged}, {}, {}, {}, {}},
      {true, {}, {kSame, kNew}, {}, {}, {}, {}}},
     {{"2024-12", 0, "k", change(-1, true, false)},
      {"2025-01", 0, "k", change(2, true, false)},
      {"2025-02", 0, "m", change(2, false, false)}},
     {{"2024", 0, "k", change(-1, true, false)},
      {"2025", 0, "k", change(2, true, false)},
      {"2025", 0, "m", change(2, false, false)}}},
    {"a key brought twice (two long keys bounded alike) adds up",
     {{"2025-01-14", {{}, {{"k", 1}, {"k", 2}}, {}}, Rows{{}, {{"k", 1}}, {}}}},
     {},
     {{true, {}, {kSame, kNew}, {}, {}, {}, {}}},
     {{"2025-01", 0, "k", change(2, true, false)}},
     {{"2025", 0, "k", change(2, true, false)}}},
};

DayHistory dayOf(const std::string& day, const Rows& rows) {
  DayHistory d;
  d.day = day;
  d.services = rows.services;
  d.keys[0] = rows.keys0;
  d.keys[1] = rows.keys1;
  return d;
}

TEST(RunDiff, StoredRowsAndARunGiveTheChange) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    RunHistory run;
    run.router = "gw1";
    std::map<std::string, StoredDay> stored;
    for (const DayCase& d : c.days) {
      run.days.push_back(dayOf(d.day, d.run));
      if (d.stored) {
        const DayHistory s = dayOf(d.day, *d.stored);
        stored[d.day] = StoredDay{s.day, s.services, s.keys};
      }
    }
    std::vector<std::string> asked;
    const RunDiff diff = loom::diffRun(
        run,
        [&](const std::string& day) -> std::optional<StoredDay> {
          asked.push_back(day);
          const auto it = stored.find(day);
          if (it == stored.end()) return std::nullopt;
          return it->second;
        },
        c.monthsAnew);
    // Each day's stored rows asked for once, in the run's order.
    std::vector<std::string> days;
    for (const DayHistory& d : run.days) days.push_back(d.day);
    EXPECT_EQ(asked, days);

    ASSERT_EQ(diff.days.size(), c.expected.size());
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      SCOPED_TRACE(run.days[i].day);
      const DayExpected& e = c.expected[i];
      EXPECT_EQ(diff.days[i].stored, e.stored);
      EXPECT_EQ(diff.days[i].services.rows, e.services);
      EXPECT_EQ(diff.days[i].keys[0].rows, e.keys0);
      EXPECT_EQ(diff.days[i].keys[1].rows, e.keys1);
      EXPECT_EQ(diff.days[i].services.gone, e.goneServices);
      EXPECT_EQ(diff.days[i].keys[0].gone, e.goneKeys0);
      EXPECT_EQ(diff.days[i].keys[1].gone, e.goneKeys1);
      EXPECT_TRUE(diff.days[i].keys[2].rows.empty() && diff.days[i].keys[2].gone.empty());
    }
    EXPECT_EQ(diff.months, c.months);
    EXPECT_EQ(diff.years, c.years);
  }
}

// Row changes tell whether a table of a day needs writing at all.
TEST(RunDiff, RowsChangeWhenAnyIsNotTheSame) {
  loom::RowsDiff same{{kSame, kSame}, {}};
  EXPECT_FALSE(same.changes());
  EXPECT_TRUE((loom::RowsDiff{{kSame, kChanged}, {}}).changes());
  EXPECT_TRUE((loom::RowsDiff{{kSame}, {"gone"}}).changes());
}

}  // namespace
