// The history on a shared PostgreSQL server: runs of several routers and of
// one router at the same time, the server stopped in the middle of a run,
// a login refused or no server at all, and the rights a role needs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "history/history_writer.h"
#include "history/history_rules.h"
#include "history/server/pg_connection.h"
#include "history/server/server_schema.h"
#include "history_fixture.h"
#include "support/test_server.h"

namespace {

using historytest::expectContent;
using historytest::makeDay;
using historytest::makeRun;
using historytest::Model;
using historytest::readContent;
using loom::HistoryError;
using loom::DayHistory;
using loom::RunHistory;
using namespace std::chrono_literals;

class ServerHistory : public testing::Test {
 protected:
  void SetUp() override {
    if (!loomtest::testServer().skip.empty()) GTEST_SKIP() << loomtest::testServer().skip;
  }
};

// The store's schema, from the URI freshServerStore made.
std::string schemaOf(const std::string& store) {
  return store.substr(store.rfind("%3D") + 3);
}

TEST_F(ServerHistory, RunsOfTwoRoutersAtOnceBothLand) {
  const std::string store = loomtest::freshServerStore();
  // The tables exist before the two runs meet.
  const RunHistory first = makeRun("gw0", {makeDay("2025-03-01", 9)});
  loom::writeRunHistory(store, first, std::nullopt);
  const RunHistory a = makeRun("gw1", {makeDay("2025-03-01", 1), makeDay("2025-03-02", 2)});
  const RunHistory b = makeRun("gw2", {makeDay("2025-03-01", 3)});
  std::promise<void> aInside;
  std::promise<void> bDone;
  std::shared_future<void> bDoneFuture = bDone.get_future().share();
  bool bFinishedWhileAWasOpen = false;
  auto runA = std::async(std::launch::async, [&] {
    loom::writeRunHistory(store, a, std::nullopt, 10s, [&] {
      aInside.set_value();
      // gw2's run must not wait for gw1's transaction.
      bFinishedWhileAWasOpen = bDoneFuture.wait_for(30s) == std::future_status::ready;
    });
  });
  aInside.get_future().wait();
  loom::writeRunHistory(store, b, std::nullopt);
  bDone.set_value();
  runA.get();
  EXPECT_TRUE(bFinishedWhileAWasOpen);
  Model model;
  model.apply(first);
  model.apply(a);
  model.apply(b);
  expectContent(readContent(store), model.content());
}

// Routers started together against a database without tables: each run
// creates the tables or finds them, none fails on the other's.
TEST_F(ServerHistory, FirstRunsAtOnceIntoAnEmptyDatabaseAllLand) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::string store = loomtest::freshServerStore();
    std::vector<RunHistory> runs;
    for (int i = 0; i < 6; ++i) {
      runs.push_back(makeRun("gw" + std::to_string(i), {makeDay("2025-03-01", i)}));
    }
    std::promise<void> go;
    std::shared_future<void> start = go.get_future().share();
    std::vector<std::future<std::string>> done;
    for (const RunHistory& run : runs) {
      done.push_back(std::async(std::launch::async, [&, start] {
        start.wait();
        try {
          loom::writeRunHistory(store, run, std::nullopt);
          return std::string();
        } catch (const HistoryError& e) {
          return e.message;
        }
      }));
    }
    go.set_value();
    for (auto& f : done) EXPECT_EQ(f.get(), "");
    Model model;
    for (const RunHistory& run : runs) model.apply(run);
    expectContent(readContent(store), model.content());
  }
}

// Another run is creating the tables right now (it holds the lock of the
// tables and has not committed): a run waits for it and then finds them.
TEST_F(ServerHistory, ARunWaitsForTheTablesAnotherRunIsCreating) {
  const std::string store = loomtest::freshServerStore();
  loom::PgConnection creator(store);
  creator.exec("BEGIN", "test");
  creator.exec("SELECT pg_advisory_xact_lock(" +
                   std::to_string(loom::advisoryLockKey("loomtabulator history schema")) + ")",
               "test");
  creator.exec(loom::kServerHistorySchemaSql, "test");
  creator.exec(loom::kServerHostTablesSql, "test");
  creator.exec("INSERT INTO meta (key, value) VALUES ('schema_version', '" +
                   std::to_string(loom::kHistorySchemaVersion) + "')",
               "test");
  const RunHistory run = makeRun("gw1", {makeDay("2025-03-01", 1)});
  auto writer = std::async(std::launch::async, [&] {
    loom::writeRunHistory(store, run, std::nullopt);
  });
  EXPECT_EQ(writer.wait_for(300ms), std::future_status::timeout);
  creator.exec("COMMIT", "test");
  writer.get();
  Model model;
  model.apply(run);
  expectContent(readContent(store), model.content());
}

TEST_F(ServerHistory, RunsOfOneRouterTakeTurnsAndTheLaterWins) {
  const std::string store = loomtest::freshServerStore();
  const RunHistory first = makeRun("gw1", {makeDay("2025-03-01", 9)});
  loom::writeRunHistory(store, first, std::nullopt);
  // Both bring 03-02, with other figures; the second also 03-01.
  const RunHistory a = makeRun("gw1", {makeDay("2025-03-02", 1)});
  const RunHistory b = makeRun("gw1", {makeDay("2025-03-01", 2), makeDay("2025-03-02", 3)});
  std::promise<void> aInside;
  std::atomic<bool> aCommitted{false};
  auto runA = std::async(std::launch::async, [&] {
    loom::writeRunHistory(store, a, std::nullopt, 10s, [&] {
      aInside.set_value();
      std::this_thread::sleep_for(1500ms);
      aCommitted = true;  // the commit follows at once
    });
  });
  aInside.get_future().wait();
  loom::writeRunHistory(store, b, std::nullopt);
  // The second run could only start its replacement after the first one
  // ended.
  EXPECT_TRUE(aCommitted.load());
  runA.get();
  Model model;
  model.apply(first);
  model.apply(a);
  model.apply(b);
  expectContent(readContent(store), model.content());
}

TEST_F(ServerHistory, ServerStoppedMidRunLeavesThePreviousState) {
  const std::string store = loomtest::freshServerStore();
  const RunHistory first = makeRun("gw1", {makeDay("2025-03-01", 1), makeDay("2025-03-02", 2)});
  loom::writeRunHistory(store, first, std::nullopt);
  const RunHistory second = makeRun("gw1", {makeDay("2025-03-02", 5), makeDay("2025-03-03", 6)});
  try {
    loom::writeRunHistory(store, second, std::nullopt, 10s, [] { loomtest::stopTestServer(); });
    ADD_FAILURE() << "no error";
  } catch (const HistoryError& e) {
    EXPECT_TRUE(e.message.starts_with("history database postgresql://loom:***@/loomtest?host=" +
                                      loomtest::testServer().dir))
        << e.message;
    EXPECT_EQ(e.message.find(loomtest::serverPassword()), std::string::npos) << e.message;
  }
  loomtest::startTestServer();
  Model model;
  model.apply(first);
  expectContent(readContent(store), model.content());
}

TEST_F(ServerHistory, NoServerOrARefusedLoginIsToldWithoutThePassword) {
  const std::string store = loomtest::freshServerStore();
  const std::string wrong = loomtest::withWrongPassword(store);
  const std::string down =
      "postgresql://loom:" + loomtest::serverPassword() + "@/loomtest?host=" + loomtest::testServer().dir + "/none";
  struct Case {
    std::string uri;
    std::string shown;
    std::string reason;
  } cases[] = {
      {wrong,
       "postgresql://loom:***@/loomtest?host=" + loomtest::testServer().dir +
           "&options=-csearch_path%3D" + schemaOf(store),
       "password authentication failed for user \"loom\""},
      {down, "postgresql://loom:***@/loomtest?host=" + loomtest::testServer().dir + "/none",
       loomtest::testServer().dir + "/none/.s.PGSQL.5432"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    try {
      loom::writeRunHistory(c.uri, makeRun("gw1", {makeDay("2025-03-01", 1)}), std::nullopt);
      ADD_FAILURE() << "no error";
    } catch (const HistoryError& e) {
      EXPECT_TRUE(e.message.starts_with("history database " + c.shown + ": cannot connect: "))
          << e.message;
      EXPECT_NE(e.message.find(c.reason), std::string::npos) << e.message;
      EXPECT_EQ(e.message.find(loomtest::serverPassword()), std::string::npos) << e.message;
      EXPECT_EQ(e.message.find("not-the-password"), std::string::npos) << e.message;
    }
  }
  EXPECT_TRUE(loomtest::serverRows(store, "SELECT to_regclass('meta')")[0][0].empty());
}

TEST_F(ServerHistory, NewerSchemaIsRefusedAndNothingIsWritten) {
  const std::string store = loomtest::freshServerStore();
  const RunHistory first = makeRun("gw1", {makeDay("2025-03-01", 1)});
  loom::writeRunHistory(store, first, std::nullopt);
  loomtest::serverRows(store, "UPDATE meta SET value = '99' WHERE key = 'schema_version'");
  try {
    loom::writeRunHistory(store, makeRun("gw1", {makeDay("2025-03-01", 2)}), std::nullopt);
    ADD_FAILURE() << "no error";
  } catch (const HistoryError& e) {
    EXPECT_NE(e.message.find(": schema version 99 is newer than this program knows (3)"),
              std::string::npos)
        << e.message;
  }
  Model model;
  model.apply(first);
  expectContent(readContent(store), model.content());
}

// A database of version 1 (no thinned marks, keys stored whole, no
// long_keys), as the release before left it: the first run of this release
// migrates it in one go, marks the days retention thinned and bounds the
// long keys, and not a figure changes.
TEST_F(ServerHistory, AVersion1DatabaseIsMigratedByTheFirstRun) {
  const std::string store = loomtest::freshServerStore();
  Model model;
  auto dayOf = [](const std::string& day, const std::string& key, double bytes) {
    DayHistory d = makeDay(day, 1, 2);
    d.keys[2] = {{key, bytes}};
    return d;
  };
  const std::string longKey(1500, '7');
  const RunHistory february =
      makeRun("gw1", {makeDay("2020-02-26", 1), makeDay("2020-02-27", 2)}, "2020-03-01");
  loom::writeRunHistory(store, february, 5);
  model.apply(february, 5, "2020-02-25");
  const RunHistory may = makeRun("gw1", {dayOf("2020-05-26", longKey, 70)}, "2020-05-27");
  loom::writeRunHistory(store, may, 5);
  // What the release before would have stored: the same rows, the key whole.
  const std::string full = "convert_to(repeat('7', 1500), 'SQL_ASCII')";
  loomtest::serverRows(store,
                       "DROP FUNCTION loom_text, loom_day, loom_table CASCADE; "
                       "ALTER TABLE days DROP COLUMN thinned; DROP TABLE long_keys; "
                       "ALTER TABLE days DROP COLUMN host_detail; DROP TABLE day_hosts; "
                       "UPDATE day_keys SET key = " + full + " WHERE octet_length(key) > 1024; "
                       "UPDATE month_keys SET key = " + full + " WHERE octet_length(key) > 1024; "
                       "UPDATE year_keys SET key = " + full + " WHERE octet_length(key) > 1024; "
                       "UPDATE meta SET value = '1' WHERE key = 'schema_version'");
  RunHistory stored = may;
  stored.days[0].keys[2] = {{loom::boundedKey(longKey), 70}};
  model.apply(stored, 5, "2020-05-22");
  model.forgetHostDetail();

  const RunHistory next = makeRun("gw1", {makeDay("2020-05-27", 3)}, "2020-05-27");
  loom::writeRunHistory(store, next, 5);
  model.apply(next, 5, "2020-05-22");
  EXPECT_EQ(loomtest::serverRows(store, "SELECT value FROM meta WHERE key = 'schema_version'"),
            (std::vector<std::vector<std::string>>{{std::to_string(loom::kHistorySchemaVersion)}}));
  EXPECT_EQ(loomtest::serverRows(store, "SELECT day FROM days WHERE thinned ORDER BY day"),
            (std::vector<std::vector<std::string>>{{"2020-02-26"}, {"2020-02-27"}}));
  expectContent(readContent(store), model.content());
  EXPECT_EQ(historytest::readLongKeys(store),
            (std::map<std::string, std::string>{{loom::boundedKey(longKey), longKey}}));
  // The marks count: one February day again is kept as it was.
  const RunHistory again = makeRun("gw1", {makeDay("2020-02-27", 8)}, "2020-05-27");
  EXPECT_EQ(loom::writeRunHistory(store, again, 5).kept, std::vector<std::string>{"2020-02-27"});
}

// A database of version 2 (no host detail), as the release before left it:
// the first run of this release adds the host tables under the schema's
// lock, its own days get their hosts, and the stored days stay as they
// were, without detail, thinned or not.
TEST_F(ServerHistory, AVersion2DatabaseIsMigratedByTheFirstRun) {
  const std::string store = loomtest::freshServerStore();
  Model model;
  const RunHistory older = makeRun(
      "gw1", {makeDay("2020-02-26", 1), makeDay("2020-02-27", 2), makeDay("2020-05-20", 3)},
      "2020-05-21");
  loom::writeRunHistory(store, older, 60);
  model.apply(older, 60, "2020-03-22");
  loomtest::serverRows(store,
                       "DROP FUNCTION loom_text, loom_day, loom_table CASCADE; "
                       "ALTER TABLE days DROP COLUMN host_detail; DROP TABLE day_hosts; "
                       "UPDATE meta SET value = '2' WHERE key = 'schema_version'");
  model.forgetHostDetail();

  const RunHistory next = makeRun("gw1", {makeDay("2020-05-21", 4)}, "2020-05-21");
  loom::writeRunHistory(store, next, 60);
  model.apply(next, 60, "2020-03-22");
  EXPECT_EQ(loomtest::serverRows(store, "SELECT value FROM meta WHERE key = 'schema_version'"),
            (std::vector<std::vector<std::string>>{{std::to_string(loom::kHistorySchemaVersion)}}));
  expectContent(readContent(store), model.content());
  // The migration brings the views for dashboards along.
  EXPECT_EQ(loomtest::serverRows(store, "SELECT sum(bytes) = (SELECT sum(bytes) FROM days) "
                                        "FROM history_days"),
            (std::vector<std::vector<std::string>>{{"t"}}));
  // A stored day brought again gets its hosts.
  const RunHistory again = makeRun("gw1", {makeDay("2020-05-20", 5)}, "2020-05-21");
  loom::writeRunHistory(store, again, std::nullopt);
  model.apply(again);
  expectContent(readContent(store), model.content());
}

// The role the manual shows: once the tables exist, a run needs only to
// read, insert, update and delete rows (and a temporary table, which every
// role may make).
TEST_F(ServerHistory, ARoleWithRowRightsOnlyWritesOnceTheTablesExist) {
  const std::string store = loomtest::freshServerStore();
  const RunHistory first = makeRun("gw1", {makeDay("2025-03-01", 1)});
  loom::writeRunHistory(store, first, std::nullopt);
  const std::string schema = schemaOf(store);
  const std::string role = "writer_" + schema;
  loomtest::serverRows(store, "CREATE ROLE " + role + " LOGIN PASSWORD 'w-secret'; "
                              "GRANT USAGE ON SCHEMA " + schema + " TO " + role + "; "
                              "GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA " +
                              schema + " TO " + role);
  const std::string asRole = "postgresql://" + role + ":w-secret@/loomtest?host=" +
                             loomtest::testServer().dir + "&options=-csearch_path%3D" + schema;
  const RunHistory second = makeRun("gw1", {makeDay("2025-03-01", 2), makeDay("2025-04-02", 3)});
  loom::writeRunHistory(asRole, second, 1);
  Model model;
  model.apply(first);
  model.apply(second, 1, "2025-03-31");
  expectContent(readContent(store), model.content());
  // It cannot change the tables themselves.
  try {
    loomtest::serverRows(asRole, "DROP TABLE days");
    ADD_FAILURE() << "dropped";
  } catch (const HistoryError&) {
  }
  loomtest::serverRows(store, "DROP OWNED BY " + role + "; DROP ROLE " + role);
}

}  // namespace
