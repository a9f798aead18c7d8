// Writing runs into the history: what one run leaves, how later runs
// replace days, keep the month and year rollups equal to their days, and
// how retention thins out old days.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include <sqlite3.h>

#include "history/database_uri.h"
#include "history/sqlite/sqlite_database.h"
#include "history/history_rules.h"
#include "history/history_writer.h"
#include "history/sqlite/sqlite_schema.h"
#include "history_fixture.h"
#include "support/files.h"

namespace {

using historytest::Content;
using historytest::expectContent;
using historytest::makeDay;
using historytest::makeRun;
using historytest::Model;
using historytest::Backend;
using historytest::OnBothBackends;
using historytest::readContent;
using historytest::readLongKeys;
using loom::DayHistory;
using loom::SqliteDatabase;
using loom::RunHistory;
using loomtest::TempDir;

// The runs row as texts, from either database.
std::vector<std::vector<std::string>> runRows(const std::string& store, const std::string& sql) {
  if (loom::isDatabaseUri(store)) return loomtest::serverRows(store, sql);
  SqliteDatabase db(store, SqliteDatabase::Mode::Read);
  std::vector<std::vector<std::string>> rows;
  auto st = db.prepare(sql);
  while (st.step()) {
    std::vector<std::string> row;
    for (int c = 0; c < sqlite3_column_count(st.handle()); ++c) row.emplace_back(st.text(c));
    rows.push_back(std::move(row));
  }
  return rows;
}

using HistoryWriter = OnBothBackends;

TEST_P(HistoryWriter, FirstRunCreatesTheDatabaseWithRowsEqualToTheRun) {
  const std::string path = newStore();
  DayHistory first = makeDay("2025-01-14", 1);
  DayHistory second = makeDay("2025-01-15", 2);
  // Keys are the log's bytes: not UTF-8, quotes, blanks, an empty key, a
  // NUL, the server's own escape characters.
  second.keys[0].emplace_back(std::string("h\xe9te \"x\"", 9), 3);
  second.keys[2].emplace_back("", 4);
  second.keys[3].emplace_back(std::string("a\0b\\x41\t\n", 9), 5);
  second.services.emplace_back(std::string("\xff\\", 2), 6);
  second.hours = {};
  second.hours[23] = 99;
  RunHistory run = makeRun(std::string("gw\xe9" "1", 4), {first, second});
  run.logs = {"/var/log/a.log", "we\"ird\\name\n", std::string("caf\xe9.log", 8)};
  run.undated = 3;
  run.undatedBytes = 1234.5;
  run.dropped = 2;

  EXPECT_EQ(loom::writeRunHistory(path, run, std::nullopt).days, 2u);

  Model model;
  model.apply(run);
  expectContent(readContent(path), model.content());

  const auto runs = runRows(path,
                            "SELECT id, router, started, logs, level, analyzed, matched, dropped, "
                            "undated, undated_bytes, days_replaced FROM runs");
  ASSERT_EQ(runs.size(), 1u);
  const auto& r = runs[0];
  EXPECT_EQ(r[1], run.router);
  EXPECT_EQ(r[2], run.started);
  // The log names as JSON: escaped, and the Latin-1 byte as its character.
  EXPECT_EQ(r[3], "[\"/var/log/a.log\",\"we\\\"ird\\\\name\\n\",\"caf\xc3\xa9.log\"]");
  EXPECT_EQ(nlohmann::json::parse(r[3])[1], "we\"ird\\name\n");
  EXPECT_EQ(r[4], "LONG");
  EXPECT_EQ(r[5], std::to_string(run.analyzed));
  EXPECT_EQ(r[6], std::to_string(run.matched));
  EXPECT_EQ(r[7], "2");
  EXPECT_EQ(r[8], "3");
  EXPECT_EQ(r[9], "1234.5");
  EXPECT_EQ(r[10], "[\"2025-01-14\",\"2025-01-15\"]");
  const auto days = runRows(path, "SELECT count(*) FROM days WHERE run_id = " + r[0]);
  EXPECT_EQ(days[0][0], "2");
}

// Series of runs; after each the database must equal the model: the last
// run's version of every day, the rollups the sums of those days.
TEST_P(HistoryWriter, LaterRunsReplaceTheirDaysAndLeaveTheRestAlone) {
  struct Step {
    std::string router;
    std::vector<std::pair<std::string, int>> days;  // day, seed
  };
  struct Case {
    const char* name;
    std::vector<Step> runs;
  };
  const auto nightly = [](const std::string& router, const std::string& month, int from, int to,
                          int seed) {
    std::vector<Step> steps;
    for (int d = from; d <= to; ++d) {
      steps.push_back({router, {{month + (d < 10 ? "-0" : "-") + std::to_string(d), seed + d}}});
    }
    return steps;
  };
  std::vector<Step> monthAfterNights = nightly("gw1", "2025-03", 1, 5, 0);
  // The month's run: other figures for days 1..5, new days 6..7.
  Step month{"gw1", {}};
  for (int d = 1; d <= 7; ++d) month.days.push_back({"2025-03-0" + std::to_string(d), 40 + d});
  monthAfterNights.insert(monthAfterNights.begin(), Step{"gw1", {{"2025-02-28", 3}}});
  monthAfterNights.push_back(Step{"gw1", {{"2025-04-01", 4}}});
  monthAfterNights.push_back(month);

  const Case cases[] = {
      {"same day twice is no double count", {{"gw1", {{"2025-01-15", 1}}}, {"gw1", {{"2025-01-15", 1}}}}},
      {"a re-run with other figures replaces the day",
       {{"gw1", {{"2025-01-15", 1}, {"2025-01-16", 2}}}, {"gw1", {{"2025-01-15", 7}}}}},
      {"other days are left alone",
       {{"gw1", {{"2025-01-15", 1}}}, {"gw1", {{"2025-01-17", 2}}}, {"gw1", {{"2025-02-01", 3}}}}},
      {"a month run replaces the nightly days of its month", monthAfterNights},
      {"two routers are independent",
       {{"gw1", {{"2025-01-15", 1}}}, {"gw2", {{"2025-01-15", 2}}}, {"gw1", {{"2025-01-15", 3}}},
        {"", {{"2025-01-15", 4}}}}},
      {"months and years across a year's end",
       {{"gw1", {{"2024-12-30", 1}, {"2024-12-31", 2}, {"2025-01-01", 3}}},
        {"gw1", {{"2024-12-31", 5}}},
        {"gw1", {{"2025-01-01", 6}, {"2025-01-02", 7}}}}},
      // A run's rollup changes are gathered over all of its days before
      // any is written: a key one day loses and another day brings stays.
      {"days swapping their keys in one run",
       {{"gw1", {{"2025-01-15", 1}, {"2025-01-16", 2}}},
        {"gw1", {{"2025-01-15", 2}, {"2025-01-16", 1}}}}},
      {"a key gone from every month of its year",
       {{"gw1", {{"2025-01-15", 1}, {"2025-02-15", 1}}},
        {"gw1", {{"2025-01-15", 3}, {"2025-02-15", 3}}}}},
      {"a key gone from one month stays in its year through another",
       {{"gw1", {{"2025-01-15", 1}, {"2025-02-15", 1}}}, {"gw1", {{"2025-01-15", 3}}}}},
      {"a run replacing days of two years at once",
       {{"gw1", {{"2024-12-31", 1}, {"2025-01-01", 2}}},
        {"gw1", {{"2024-12-31", 2}, {"2025-01-01", 1}, {"2025-01-02", 1}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = newStore();
    Model model;
    for (std::size_t i = 0; i < c.runs.size(); ++i) {
      SCOPED_TRACE("after run " + std::to_string(i + 1));
      std::vector<DayHistory> days;
      for (const auto& [day, seed] : c.runs[i].days) days.push_back(makeDay(day, seed));
      const RunHistory run = makeRun(c.runs[i].router, days);
      EXPECT_EQ(loom::writeRunHistory(path, run, std::nullopt).days, days.size());
      model.apply(run);
      expectContent(readContent(path), model.content());
    }
  }
}

TEST_P(HistoryWriter, AKeyMissingFromAReRunLeavesTheMonthAndYear) {
  const std::string path = newStore();
  DayHistory day = makeDay("2025-05-10", 1);
  day.keys[1].emplace_back("10.9.9.9", 555);
  loom::writeRunHistory(path, makeRun("gw1", {day}), std::nullopt);
  loom::writeRunHistory(path, makeRun("gw1", {makeDay("2025-05-10", 1)}), std::nullopt);
  const Content c = readContent(path);
  EXPECT_FALSE(c.monthKeys.contains({"gw1", "2025-05", 1, "10.9.9.9"}));
  EXPECT_FALSE(c.yearKeys.contains({"gw1", "2025", 1, "10.9.9.9"}));
}

TEST_P(HistoryWriter, RunWithoutDaysKeepsOnlyItsRunRow) {
  const std::string path = newStore();
  const RunHistory first = makeRun("gw1", {makeDay("2025-01-15", 1)});
  loom::writeRunHistory(path, first, std::nullopt);
  RunHistory empty = makeRun("gw1", {makeDay("2025-01-16", 1)});
  empty.days.clear();
  EXPECT_EQ(loom::writeRunHistory(path, empty, std::nullopt).days, 0u);
  Model model;
  model.apply(first);
  expectContent(readContent(path), model.content());
  const auto runs = runRows(path, "SELECT days_replaced FROM runs ORDER BY id");
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1][0], "[]");
}

// Nightly runs keeping three days, across a month's end: old days lose
// their key and hour rows (those of another router too), keep their day
// and service rows, and the rollups still hold every day, also when a
// month whose early days were dropped is touched again.
TEST_P(HistoryWriter, RetentionDropsOldKeysAndHoursAndKeepsTheRollups) {
  const std::string path = newStore();
  Model model;
  const std::vector<std::string> nights = {"2025-01-27", "2025-01-28", "2025-01-29",
                                           "2025-01-30", "2025-01-31", "2025-02-01",
                                           "2025-02-02", "2025-02-03", "2025-02-04",
                                           "2025-02-05", "2025-02-06"};
  const std::vector<std::string> cutoffs = {"2025-01-24", "2025-01-25", "2025-01-26",
                                            "2025-01-27", "2025-01-28", "2025-01-29",
                                            "2025-01-30", "2025-01-31", "2025-02-01",
                                            "2025-02-02", "2025-02-03"};
  for (std::size_t i = 0; i < nights.size(); ++i) {
    SCOPED_TRACE(nights[i]);
    const std::string router = i == 1 ? "gw2" : "gw1";
    const RunHistory run = makeRun(router, {makeDay(nights[i], static_cast<int>(i))});
    loom::writeRunHistory(path, run, 3);
    model.apply(run, 3, cutoffs[i]);
    expectContent(readContent(path), model.content());
  }
  // January again from its rotated logs, every day of it that gw1 had:
  // the dropped days come back whole and the month is exact.
  std::vector<DayHistory> january;
  for (const std::string day : {"2025-01-27", "2025-01-29", "2025-01-30", "2025-01-31"}) {
    january.push_back(makeDay(day, 50 + day[9]));
  }
  const RunHistory again = makeRun("gw1", january, "2025-02-06");
  loom::writeRunHistory(path, again, 30);
  model.apply(again, 30, "2025-01-07");
  expectContent(readContent(path), model.content());
}

// A day of one source and one destination address, as a LONG run of a
// small network stores it.
DayHistory hostDay(const std::string& day, const std::string& source, double bytes) {
  DayHistory d;
  d.day = day;
  d.bytes = bytes;
  d.records = 1;
  d.keys[0] = {{source, bytes}};
  d.keys[1] = {{"8.8.8.8", bytes}};
  d.hours[10] = bytes;
  d.services = {{"http", bytes}};
  return d;
}

// Days older than the retention lose their key rows, so a run that brings
// one of them again cannot take its old keys out of the month: it keeps
// the stored day unless it brings every thinned day of the month, whose
// sums it then makes anew. Either way the month and year stay the sums of
// the days the store says it has. A day without keys (records matched, no
// network accounted) is no thinned day.
TEST_P(HistoryWriter, AThinnedDayIsReplacedOnlyWithItsWholeMonth) {
  struct Case {
    const char* name;
    std::vector<DayHistory> again;   // the later run, dated 2020-05-27
    std::vector<std::string> kept;   // what it keeps as stored
  };
  DayHistory noKeys;
  noKeys.day = "2020-02-28";
  noKeys.records = 4;
  const Case cases[] = {
      {"one of two thinned days again", {hostDay("2020-02-27", "10.0.0.2", 1000)}, {"2020-02-27"}},
      {"one of two, with other figures", {hostDay("2020-02-27", "10.0.0.3", 70)}, {"2020-02-27"}},
      {"both thinned days again",
       {hostDay("2020-02-26", "10.0.0.1", 100), hostDay("2020-02-27", "10.0.0.5", 30)},
       {}},
      {"both, and a day without keys",
       {hostDay("2020-02-26", "10.0.0.1", 5), hostDay("2020-02-27", "10.0.0.2", 6), noKeys},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = newStore();
    Model model;
    const RunHistory february = makeRun(
        "gw1", {hostDay("2020-02-26", "10.0.0.1", 100), hostDay("2020-02-27", "10.0.0.2", 1000)},
        "2020-03-01");
    loom::writeRunHistory(path, february, 5);
    model.apply(february, 5, "2020-02-25");
    // Three months on: both February days are thinned.
    const RunHistory may = makeRun("gw1", {hostDay("2020-05-26", "10.0.0.9", 1)}, "2020-05-27");
    loom::writeRunHistory(path, may, 5);
    model.apply(may, 5, "2020-05-22");
    expectContent(readContent(path), model.content());

    const RunHistory again = makeRun("gw1", c.again, "2020-05-27");
    const loom::HistoryWriteResult written = loom::writeRunHistory(path, again, 5);
    EXPECT_EQ(model.apply(again, 5, "2020-05-22"), c.kept);
    EXPECT_EQ(written.kept, c.kept);
    EXPECT_EQ(written.days, c.again.size() - c.kept.size());
    expectContent(readContent(path), model.content());
  }
}

// The cut-off counts back in whole days from the run's date: a count past
// the first day an ISO date names keeps every day whole (it once wrapped
// to a far year and dropped every router's keys).
TEST_P(HistoryWriter, AHugeRetentionKeepsEveryDay) {
  for (const int keepDays : {1'000'000'000, 13'000'000, 740'000}) {
    SCOPED_TRACE(keepDays);
    const std::string path = newStore();
    Model model;
    for (const auto& [router, day] :
         {std::pair{"gw1", "2024-02-28"}, std::pair{"gw2", "2025-06-01"},
          std::pair{"gw1", "2025-06-02"}}) {
      const RunHistory run = makeRun(router, {makeDay(day, day[9] - '0')}, "2025-06-02");
      loom::writeRunHistory(path, run, keepDays);
      model.apply(run);
    }
    expectContent(readContent(path), model.content());
  }
}

// An interface or port field of kilobytes (a damaged or hostile line) is
// stored by both stores the same way: bounded in every index, its full
// text kept once beside. Such a key once made the server refuse the
// whole run.
TEST_P(HistoryWriter, OverLongKeysAreStoredBoundedWithTheirFullText) {
  const std::string path = newStore();
  const std::string interfaceKey = "eth" + std::string(2700, 'x');
  const std::string otherKey = "eth" + std::string(2700, 'x') + "y";  // same first 1024 bytes
  const std::string service = std::string(3000, '9') + "/tcp";
  RunHistory run = makeRun("gw1", {hostDay("2025-03-01", "10.0.0.1", 10),
                                   hostDay("2025-03-02", "10.0.0.1", 20)});
  for (DayHistory& d : run.days) {
    d.keys[2] = {{interfaceKey, d.bytes}, {otherKey, 1}};
    d.services.emplace_back(service, 2);
  }
  EXPECT_EQ(loom::writeRunHistory(path, run, std::nullopt).days, 2u);
  // A second run of the same day replaces it as any other.
  EXPECT_EQ(loom::writeRunHistory(path, makeRun("gw1", {run.days[1]}), std::nullopt).days, 1u);

  const std::string bounded = loom::boundedKey(interfaceKey);
  ASSERT_NE(bounded, loom::boundedKey(otherKey));
  EXPECT_EQ(bounded.size(), loom::kLongestKey + 17);
  RunHistory expected = run;
  for (DayHistory& d : expected.days) {
    d.keys[2] = {{bounded, d.bytes}, {loom::boundedKey(otherKey), 1}};
    d.services.back().first = loom::boundedKey(service);
  }
  Model model;
  model.apply(expected);
  expectContent(readContent(path), model.content());
  const auto full = readLongKeys(path);
  EXPECT_EQ(full.size(), 3u);
  EXPECT_EQ(full.at(bounded), interfaceKey);
  EXPECT_EQ(full.at(loom::boundedKey(otherKey)), otherKey);
  EXPECT_EQ(full.at(loom::boundedKey(service)), service);
}

TEST(HistoryWriterFile, DaysNotIsoAreRefusedBeforeTheFileIsTouched) {
  TempDir dir;
  const std::string path = dir.file("history.db");
  const char* bad[] = {"15.01.2025", "2025-1-15", "2025-01", ""};
  for (const char* day : bad) {
    SCOPED_TRACE(day);
    RunHistory run = makeRun("gw1", {makeDay("2025-01-15", 1)});
    run.days[0].day = day;
    try {
      loom::writeRunHistory(path, run, std::nullopt);
      ADD_FAILURE() << "no error";
    } catch (const loom::HistoryError& e) {
      EXPECT_EQ(e.message, "history database " + path + ": not an ISO date: " + day);
    }
    EXPECT_FALSE(loomtest::fileExists(path));
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, HistoryWriter,
                         testing::Values(Backend::File, Backend::Server),
                         historytest::backendName);

}  // namespace
