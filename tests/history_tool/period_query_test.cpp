// The figures of a period read from real history databases: sums over the
// rollups equal to the days' own, days whose keys are gone but whose
// months and years remain, the top entries with ties, the previous
// period's bytes, the --over list, steps, hours and services, routers, and
// the databases that are refused.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "history_database.h"
#include "history_query/history_reader.h"
#include "history_query/history_stop.h"
#include "history_query/iso_day.h"
#include "history_query/period_query.h"

namespace {

using historytest::TestDatabase;
using loom::DayRange;
using loom::TopEntry;

// Gives a day as a number, with consecutive days one apart, so tests can loop over them and
// compare them. The result of parseDay is dereferenced unchecked: pass valid dates only.
// historytest::day is something else and builds a DayHistory.
long day(const char* iso) { return *loom::parseDay(iso); }

loom::PeriodFigures query(const std::string& path, const char* first, const char* last,
                          std::size_t top = 10, std::optional<double> over = std::nullopt,
                          loom::Step step = loom::Step::Day, const std::string& router = "gw1") {
  // Opens the database anew for each query, so a test can change it with addDay or exec between
  // two calls and see the result.
  loom::HistoryReader reader(path);
  return loom::queryPeriod(reader, {router, {day(first), day(last)}, step, top, over, {}});
}

// A database of 14 months of sparse days with keys that come and go; the
// expected figures are summed from the days themselves.
struct SparseHistory {
  SparseHistory() {
    // Steps of three days against a pattern of four make the gaps in the keys wander through the
    // months, so partial ranges meet different sets of keys.
    for (long d = day("2023-11-25"); d <= day("2025-01-12"); d += 3) {
      loom::DayHistory h;
      h.day = loom::isoDay(d);
      for (std::size_t tbl = 0; tbl < 4; ++tbl) {
        for (int k = 0; k < 5; ++k) {
          // Key k is there on days where (d + k * tbl) % 4 != 0.
          if ((d + k * static_cast<long>(tbl)) % 4 == 0) continue;
          const std::string key = "10.0." + std::to_string(tbl) + "." + std::to_string(k);
          // Whole numbers this small add up exactly in a double in any order, so the tests can
          // compare sums with EXPECT_EQ.
          const double bytes = static_cast<double>((d * 7 + k * 13) % 1000 + 1);
          h.keys[tbl].push_back({key, bytes});
          days[h.day][tbl][key] = bytes;
          // The first table alone makes up the day's total. There k * tbl is 0, so its five keys
          // are missing on the same days, and such a day is stored with a total of 0 while other
          // tables may still have keys.
          if (tbl == 0) h.bytes += bytes;
        }
      }
      db.addDay("gw1", h);
    }
  }
  // The plain sum over the days with both ends included, without any rollup, to hold the query's
  // result against. A key without bytes in the range is absent, not 0.
  std::map<std::string, double> expected(std::size_t tbl, long first, long last) const {
    std::map<std::string, double> sums;
    for (const auto& [d, tables] : days) {
      const long n = day(d.c_str());
      if (n < first || n > last) continue;
      for (const auto& [key, bytes] : tables[tbl]) sums[key] += bytes;
    }
    return sums;
  }

  TestDatabase db;
  std::map<std::string, std::array<std::map<std::string, double>, 4>> days;
};

TEST(PeriodQuery, RollupSumsEqualTheDaysOwn) {
  SparseHistory h;
  // Chosen for the ways a range can lie on months and years: a whole year, the whole history, a
  // leap February, parts of months around a whole one, two days across a new year, and a range
  // that ends after the last stored day.
  const std::pair<const char*, const char*> ranges[] = {
      {"2024-01-01", "2024-12-31"}, {"2023-11-25", "2025-01-12"}, {"2024-02-01", "2024-02-29"},
      {"2024-02-10", "2024-04-20"}, {"2023-12-31", "2024-01-01"}, {"2024-12-01", "2025-01-31"},
  };
  for (auto [first, last] : ranges) {
    // A top of 100 is more than the five keys of a table, so nothing is cut off and the full sums
    // can be compared.
    const loom::PeriodFigures f = query(h.db.path, first, last, 100);
    for (std::size_t tbl = 0; tbl < 4; ++tbl) {
      std::map<std::string, double> got;
      for (const TopEntry& e : f.tables[tbl]) got[e.key] = e.bytes;
      EXPECT_EQ(got, h.expected(tbl, day(first), day(last))) << first << " " << last << " " << tbl;
      // The range of the same length that ends the day before. For 2024-02-01 to 2024-02-29 these
      // are the 29 days from 2024-01-03 to 2024-01-31.
      const DayRange prev = loom::previousRange({day(first), day(last)});
      const auto before = h.expected(tbl, prev.first, prev.last);
      for (const TopEntry& e : f.tables[tbl]) {
        const auto it = before.find(e.key);
        // A key that had no bytes in the earlier range must report 0.
        EXPECT_EQ(e.previousBytes, it == before.end() ? 0 : it->second) << first << " " << e.key;
      }
    }
  }
}

TEST(PeriodQuery, WholeMonthsAndYearsAreReadFromTheirRollups) {
  // Days whose keys have gone (kept only in the rollups, as after a
  // retention) still count when their month or year is whole.
  TestDatabase db;
  db.addDay("gw1", historytest::day("2024-03-05", {{"a", 100}}));
  db.addDay("gw1", historytest::day("2024-07-09", {{"a", 20}, {"b", 50}}));
  // Takes the keys of both days and marks the days as thinned. The month and year sums stay, and
  // so do the rows in days.
  db.exec("DELETE FROM day_keys; UPDATE days SET thinned = 1");
  // The 120 of "a" can come from the sums alone, 100 of March and 20 of July, as no day has its
  // keys any more.
  EXPECT_EQ(query(db.path, "2024-01-01", "2024-12-31").tables[0],
            (std::vector<TopEntry>{{"a", 120, 0}, {"b", 50, 0}}));
  EXPECT_EQ(query(db.path, "2024-03-01", "2024-03-31").tables[0],
            (std::vector<TopEntry>{{"a", 100, 0}}));
  // Part of a month: its sum less its other days, when those still have
  // their keys.
  loom::PeriodFigures part = query(db.path, "2024-03-02", "2024-03-31");
  EXPECT_EQ(part.tables[0], (std::vector<TopEntry>{{"a", 100, 0}}));
  EXPECT_EQ(part.keylessDays, 0u);
  // With a keyless day on either side of the cut, the days inside are all
  // that can be read: the keyless one is left out, and said so.
  db.addDay("gw1", historytest::day("2024-03-01", {{"c", 7}}));
  // Now the 1st, outside, and the 5th, inside, are both keyless. The month's sum cannot be freed
  // of the 1st's 7 bytes, and the 5th cannot be read by itself, which leaves the 20th with its
  // single byte.
  db.addDay("gw1", historytest::day("2024-03-20", {{"b", 1}}));
  db.exec("DELETE FROM day_keys WHERE day = '2024-03-01'; "
          "UPDATE days SET thinned = 1 WHERE day = '2024-03-01'");
  part = query(db.path, "2024-03-02", "2024-03-31");
  EXPECT_EQ(part.tables[0], (std::vector<TopEntry>{{"b", 1, 0}}));
  // Counts the 5th alone: the 1st is keyless too but lies outside the range.
  EXPECT_EQ(part.keylessDays, 1u);
  // The total does not depend on the keys: 100 of the 5th and 1 of the 20th, though the table
  // shows 1.
  EXPECT_EQ(part.totalBytes, 101);
}

// The units a range is read from: exact through the month and year sums
// wherever the stored days allow, and few.
TEST(KeyPlan, PartialMonthsAndYearsReadExactlyAndFew) {
  using loom::KeyPlan;
  using loom::Rollup;
  using loom::SignedUnit;
  using loom::StoredDays;
  const auto d = [](const char* text) { return day(text); };
  StoredDays every;  // every day of 2025 stored with its keys
  // The value tells whether a stored day is keyless: false here means its keys are there. Setting
  // it to true below thins a day.
  for (long n = d("2025-01-01"); n <= d("2025-12-31"); ++n) every[n] = false;
  struct Case {
    const char* name;
    const char* first;
    const char* last;
    StoredDays stored;
    // Sum units with sign 1 are added and those with -1 are subtracted again, so a month with its
    // outer days taken off stands for the days that remain.
    std::vector<SignedUnit> units;
    std::size_t keyless;
  };
  // 2025-03-03 lies inside the range 03-02 to 03-04 that is used with it. The second set also
  // thins 03-30, outside that range, so that the month's sum can no longer be corrected either.
  StoredDays thinnedMarch = every;
  thinnedMarch[d("2025-03-03")] = true;
  StoredDays thinnedBothSides = thinnedMarch;
  thinnedBothSides[d("2025-03-30")] = true;
  // March less the 1st and the 5th to the 31st, which leaves the 2nd, 3rd and 4th. That is 29
  // units for three days, worth it only because the 3rd has no keys of its own.
  std::vector<SignedUnit> marchLessItsOtherDays = {{Rollup::Month, "2025-03", 1},
                                                   {Rollup::Day, "2025-03-01", -1}};
  for (int n = 5; n <= 31; ++n) {
    marchLessItsOtherDays.push_back({Rollup::Day, (n < 10 ? "2025-03-0" : "2025-03-") + std::to_string(n), -1});
  }
  // Where both ways are exact the shorter one is expected: 03-03 to 03-31 takes 3 units through
  // the month instead of 29 days, while 03-02 to 03-04 stays with its 3 days. When neither way is
  // exact, the keyless day keeps its unit in the plan and is counted.
  const Case cases[] = {
      {"days of one month", "2025-03-02", "2025-03-04", every,
       {{Rollup::Day, "2025-03-02", 1}, {Rollup::Day, "2025-03-03", 1},
        {Rollup::Day, "2025-03-04", 1}}, 0},
      {"most of a month: its sum less the rest", "2025-03-03", "2025-03-31", every,
       {{Rollup::Month, "2025-03", 1}, {Rollup::Day, "2025-03-01", -1},
        {Rollup::Day, "2025-03-02", -1}}, 0},
      {"a keyless day inside: through the month", "2025-03-02", "2025-03-04", thinnedMarch,
       marchLessItsOtherDays, 0},
      {"keyless on both sides: left out", "2025-03-02", "2025-03-04", thinnedBothSides,
       {{Rollup::Day, "2025-03-02", 1}, {Rollup::Day, "2025-03-03", 1},
        {Rollup::Day, "2025-03-04", 1}}, 1},
      {"most of a year: the year less the rest", "2025-01-03", "2025-12-30", every,
       {{Rollup::Year, "2025", 1}, {Rollup::Day, "2025-01-01", -1},
        {Rollup::Day, "2025-01-02", -1}, {Rollup::Day, "2025-12-31", -1}}, 0},
      {"a whole year", "2025-01-01", "2025-12-31", every, {{Rollup::Year, "2025", 1}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const KeyPlan plan = loom::planKeys({d(c.first), d(c.last)}, c.stored);
    // Compares the order as well: the sum that is added comes first, then the subtracted days by
    // date.
    EXPECT_EQ(plan.units, c.units);
    EXPECT_EQ(plan.keylessDays, c.keyless);
  }
}

TEST(PeriodQuery, TopEntriesOrderTiesByKey) {
  TestDatabase db;
  // Three keys share 5 bytes and are not stored in the order of their names. With a top of 3, "d"
  // and then "a" and "b" stay, so the tie is decided before the cut and "c" is what falls off.
  db.addDay("gw1", historytest::day("2024-05-01", {{"b", 5}, {"c", 5}, {"a", 5}, {"d", 7}, {"e", 1}}));
  EXPECT_EQ(query(db.path, "2024-05-01", "2024-05-01", 3).tables[0],
            (std::vector<TopEntry>{{"d", 7, 0}, {"a", 5, 0}, {"b", 5, 0}}));
  EXPECT_EQ(query(db.path, "2024-05-01", "2024-05-01", 1).tables[0],
            (std::vector<TopEntry>{{"d", 7, 0}}));
  EXPECT_EQ(query(db.path, "2024-05-01", "2024-05-01", 10).tables[0].size(), 5u);
}

TEST(PeriodQuery, PreviousBytesAreOfThePeriodRightBefore) {
  TestDatabase db;
  db.addDay("gw1", historytest::day("2024-02-29", {{"a", 3}}));           // previous period
  db.addDay("gw1", historytest::day("2024-01-30", {{"a", 4}, {"b", 9}}));  // its first day
  db.addDay("gw1", historytest::day("2024-01-29", {{"a", 1000}}));         // before it
  db.addDay("gw1", historytest::day("2024-03-10", {{"a", 10}, {"c", 2}}));
  // March has 31 days, so the period before is the 31 days from 2024-01-30 to 2024-02-29. "a" had
  // 3 + 4 = 7 bytes in it, the 1000 of 01-29 being a day too early. "b" has no bytes in March and
  // is not listed, whatever it had before.
  const loom::PeriodFigures f = query(db.path, "2024-03-01", "2024-03-31");
  EXPECT_EQ(f.previous, (DayRange{day("2024-01-30"), day("2024-02-29")}));
  EXPECT_EQ(f.tables[0], (std::vector<TopEntry>{{"a", 10, 7}, {"c", 2, 0}}));
}

TEST(PeriodQuery, OverListsSourceAddressesAboveTheLimit) {
  TestDatabase db;
  loom::DayHistory d = historytest::day("2024-06-01", {{"a", 100}, {"b", 101}, {"c", 250}});
  d.keys[1] = {{"x", 1000}};  // another table never counts
  db.addDay("gw1", d);
  db.addDay("gw1", historytest::day("2024-06-02", {{"a", 1}}));
  struct Case {
    double limit;
    std::vector<loom::KeyTotal> over;
  };
  // "a" reaches 101 only over the two days together, 100 + 1. A limit of 101 leaves out "a" and
  // "b", as a total must be above it, and equal totals are listed by key.
  const Case cases[] = {
      {100, {{"c", 250}, {"a", 101}, {"b", 101}}},
      {101, {{"c", 250}}},
      {250, {}},
  };
  for (const Case& c : cases) {
    // The top of 1 cuts the tables but must not shorten the list of those over the limit.
    EXPECT_EQ(query(db.path, "2024-06-01", "2024-06-30", 1, c.limit).over, c.over) << c.limit;
  }
  EXPECT_TRUE(query(db.path, "2024-06-01", "2024-06-30", 1).over.empty());
}

TEST(PeriodQuery, TheCalendarsEdgesAndNoLongerPeriodThanAHundredYears) {
  TestDatabase db;
  db.addDay("gw1", historytest::day("0000-01-01", {{"a", 1}}));
  db.addDay("gw1", historytest::day("0000-01-02", {{"a", 2}}));
  db.addDay("gw1", historytest::day("9999-12-31", {{"b", 3}}));
  db.addDay("gw1", historytest::day("9900-01-01", {{"b", 4}}));

  // The first day that has a day before it, and the last hundred years.
  loom::PeriodFigures f = query(db.path, "0000-01-02", "0000-01-02");
  EXPECT_EQ(f.previous, (DayRange{day("0000-01-01"), day("0000-01-01")}));
  EXPECT_EQ(f.tables[0], (std::vector<TopEntry>{{"a", 2, 1}}));
  f = query(db.path, "9900-01-01", "9999-12-31", 10, std::nullopt, loom::Step::Month);
  // 100 years of 365 days and 24 leap days, as 9900 is not a leap year. Days without any stored
  // traffic are in the list too.
  EXPECT_EQ(f.days.size(), 36524u);
  EXPECT_EQ(f.steps.size(), 1200u);
  EXPECT_EQ(f.totalBytes, 7);
  EXPECT_EQ(f.tables[0], (std::vector<TopEntry>{{"b", 7, 0}}));

  // Beyond them nothing is built.
  struct Case {
    const char* first;
    const char* last;
    const char* message;
  };
  // The second range is two days longer than the one accepted above. The last is short enough but
  // starts on the calendar's first day, so no earlier period exists to compare with.
  const Case cases[] = {
      {"0000-01-01", "9999-12-31", "The period 0000-01-01 to 9999-12-31 has 3652425 days"},
      {"9899-12-30", "9999-12-31", "The period 9899-12-30 to 9999-12-31 has 36526 days"},
      {"0000-01-01", "0000-01-02",
       "The period 0000-01-01 to 0000-01-02 has no period of its length before it"},
  };
  for (const Case& c : cases) {
    try {
      query(db.path, c.first, c.last);
      // Reached only when the query did not throw, which means the period was wrongly accepted.
      ADD_FAILURE() << c.first << " " << c.last;
    } catch (const loom::HistoryStop& stop) {
      EXPECT_EQ(stop.status, loom::kHistoryUsage) << c.first;
      // rfind from position 0 finds the text at the very start or not at all, so the rest of the
      // message is left open.
      EXPECT_EQ(stop.message.rfind(c.message, 0), 0u) << stop.message;
    }
  }
}

TEST(PeriodQuery, StepsHoursServicesAndOtherRouters) {
  TestDatabase db;
  loom::DayHistory d1 = historytest::day("2024-12-31", {{"a", 10}});
  d1.hours[0] = 4;
  d1.hours[23] = 6;
  d1.services = {{"80", 6}, {"443", 4}};
  loom::DayHistory d2 = historytest::day("2025-01-07", {{"a", 30}});
  d2.hours[23] = 30;
  d2.services = {{"443", 26}, {"22", 4}};
  db.addDay("gw1", d1);
  db.addDay("gw1", d2);
  // Lies inside the queried range, so its 5000 bytes would show in the figures of gw1 if the
  // router were not told apart.
  db.addDay("gw2", historytest::day("2025-01-01", {{"z", 5000}}));

  const loom::PeriodFigures f =
      query(db.path, "2024-12-28", "2025-01-07", 10, std::nullopt, loom::Step::Week);
  EXPECT_EQ(f.totalBytes, 40);
  EXPECT_EQ(f.storedDays, 2u);
  // Weeks start on Monday, and the period cuts the outer ones: Saturday 12-28 and Sunday 12-29,
  // then the full week from 12-30 across the new year, then 01-06 and 01-07. The first has no
  // traffic but keeps its step.
  ASSERT_EQ(f.steps.size(), 3u);
  EXPECT_EQ(f.steps[0].days, (DayRange{day("2024-12-28"), day("2024-12-29")}));
  EXPECT_EQ(f.steps[0].bytes, 0);
  EXPECT_EQ(f.steps[1].bytes, 10);
  EXPECT_EQ(f.steps[2].days, (DayRange{day("2025-01-06"), day("2025-01-07")}));
  EXPECT_EQ(f.steps[2].bytes, 30);
  EXPECT_EQ(f.days.size(), 11u);
  EXPECT_EQ(f.hours[0], 4);
  // 6 of the first day and 30 of the second. Services are summed in the same way, 4 + 26 = 30 for
  // "443", and then ordered by bytes.
  EXPECT_EQ(f.hours[23], 36);
  EXPECT_EQ(f.services, (std::vector<loom::KeyTotal>{{"443", 30}, {"80", 6}, {"22", 4}}));
  EXPECT_EQ(f.tables[0], (std::vector<TopEntry>{{"a", 40, 0}}));

  loom::HistoryReader reader(db.path);
  EXPECT_EQ(reader.routers(), (std::vector<std::string>{"gw1", "gw2"}));
  EXPECT_EQ(reader.storedDays("gw1"), (DayRange{day("2024-12-31"), day("2025-01-07")}));
  // A router without days gives no range at all, not an empty one.
  EXPECT_FALSE(reader.storedDays("gw3"));
}

// ---------------------------------------------------------------------------
// Databases that are refused

loom::HistoryStop openStop(const std::string& path) {
  // Hands back the stop that opening throws, so that tests can look at its status and text. If the
  // database opens after all, the test is marked as failed and gets an empty stop with status 0.
  try {
    loom::HistoryReader reader(path);
  } catch (const loom::HistoryStop& stop) {
    return stop;
  }
  ADD_FAILURE() << "opened " << path;
  return loom::HistoryStop("", 0);
}

TEST(HistoryReader, RefusesWhatIsNoHistoryDatabaseOfThisVersion) {
  TestDatabase newer;
  // One above the version the reader knows, taken from the constant so that the test holds when
  // the schema moves on.
  newer.exec("UPDATE meta SET value = '" + std::to_string(loom::kHistorySchemaVersion + 1) +
             "' WHERE key = 'schema_version'");
  loom::HistoryStop stop = openStop(newer.path);
  EXPECT_EQ(stop.status, loom::kHistoryFailure);
  EXPECT_NE(stop.message.find(newer.path), std::string::npos) << stop.message;
  EXPECT_NE(stop.message.find("schema version " +
                              std::to_string(loom::kHistorySchemaVersion + 1)),
            std::string::npos)
      << stop.message;

  TestDatabase noVersion;
  noVersion.exec("DELETE FROM meta");
  stop = openStop(noVersion.path);
  EXPECT_EQ(stop.status, loom::kHistoryFailure);
  EXPECT_NE(stop.message.find("not a loomtabulator history database"), std::string::npos);

  loomtest::TempDir dir;
  // Long enough to be read as a database header but not one, so the refusal carries SQLite's own
  // wording.
  loomtest::writeFile(dir.file("text.db"), std::string(4096, 'x'));
  stop = openStop(dir.file("text.db"));
  EXPECT_EQ(stop.status, loom::kHistoryFailure);
  EXPECT_EQ(stop.message,
            "Error: history database " + dir.file("text.db") +
                ": not a history database: file is not a database\n");

  // SQLite takes an empty file for a database without tables, so this one is refused for what it
  // lacks, with the same message as a database without a version.
  loomtest::writeFile(dir.file("empty.db"), "");
  stop = openStop(dir.file("empty.db"));
  EXPECT_NE(stop.message.find("not a loomtabulator history database"), std::string::npos);

  stop = openStop(dir.file("missing.db"));
  EXPECT_EQ(stop.status, ENOENT);
  EXPECT_EQ(stop.message, "Error: history database " + dir.file("missing.db") +
                              ": cannot open: No such file or directory\n");
  // SQLite creates a missing file when it is opened in its default mode. The reader must not leave
  // one behind.
  EXPECT_FALSE(loomtest::fileExists(dir.file("missing.db")));
}

}  // namespace
