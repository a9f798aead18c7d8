// The views a dashboard tool reads on the shared server: the same figures
// as the tables, texts of any bytes readable, bounded keys by their full
// text, days as dates.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "history/history_rules.h"
#include "history/history_writer.h"
#include "history_fixture.h"
#include "support/test_server.h"

namespace {

using historytest::makeDay;
using historytest::makeRun;
using loom::writeRunHistory;

class ServerViews : public testing::Test {
 protected:
  void SetUp() override {
    if (!loomtest::testServer().skip.empty()) GTEST_SKIP() << loomtest::testServer().skip;
  }
  static std::string one(const std::string& store, const std::string& sql) {
    const auto rows = loomtest::serverRows(store, sql);
    return rows.empty() || rows[0].empty() ? "<none>" : rows[0][0];
  }
};

TEST_F(ServerViews, EveryViewSumsToItsTables) {
  const std::string store = loomtest::freshServerStore();
  writeRunHistory(store, makeRun("gw1", {makeDay("2026-12-01", 1), makeDay("2026-12-02", 2)}),
                  std::nullopt);
  writeRunHistory(store, makeRun("gw2", {makeDay("2026-12-02", 3)}), std::nullopt);
  const struct {
    const char* view;
    const char* table;
  } pairs[] = {
      {"SELECT sum(bytes) FROM history_days", "SELECT sum(bytes) FROM days"},
      {"SELECT sum(bytes) FROM history_day_keys", "SELECT sum(bytes) FROM day_keys"},
      {"SELECT sum(bytes) FROM history_day_hours", "SELECT sum(bytes) FROM day_hours"},
      {"SELECT sum(bytes) FROM history_day_services", "SELECT sum(bytes) FROM day_services"},
      {"SELECT sum(bytes) FROM history_month_keys", "SELECT sum(bytes) FROM month_keys"},
      {"SELECT sum(bytes) FROM history_day_hosts",
       "SELECT sum(sent + received) FROM day_hosts"},
      {"SELECT sum(bytes) FROM history_routers", "SELECT sum(bytes) FROM days"},
  };
  for (const auto& p : pairs) EXPECT_EQ(one(store, p.view), one(store, p.table)) << p.view;
  // Traffic per day of one router, as a dashboard asks it.
  EXPECT_EQ(loomtest::serverRows(store,
                                 "SELECT day, bytes FROM history_days WHERE router = 'gw1' "
                                 "ORDER BY day")
                .size(),
            2u);
  EXPECT_EQ(one(store,
                "SELECT key FROM history_month_keys WHERE router = 'gw1' AND month = '2026-12' "
                "AND kind = 'source_address' ORDER BY bytes DESC, key LIMIT 1"),
            one(store,
                "SELECT convert_from(key, 'UTF8') FROM month_keys WHERE tbl = 0 AND month = "
                "'2026-12' AND router = 'gw1'::bytea ORDER BY bytes DESC, key LIMIT 1"));
  EXPECT_EQ(one(store, "SELECT min(time)::text FROM history_day_hours WHERE router = 'gw1'"),
            one(store,
                "SELECT '2026-12-01 ' || lpad(min(hour)::text, 2, '0') || ':00:00' FROM "
                "day_hours WHERE router = 'gw1'::bytea AND day = '2026-12-01'"));
}

TEST_F(ServerViews, TextsOfAnyBytesAndBoundedKeysAreReadable) {
  const std::string store = loomtest::freshServerStore();
  loom::DayHistory day = makeDay("2026-12-01", 1);
  const std::string longKey(1500, 'k');
  day.keys[0] = {{std::string("caf\xc3\xa9"), 1}, {std::string("\xff\x00\\", 3), 2},
                 {longKey, 3}};
  day.services.emplace_back(std::string("\xe9"), 4);
  writeRunHistory(store, makeRun(std::string("gw\xff"), {day}), std::nullopt);
  const auto keys = loomtest::serverRows(
      store, "SELECT key FROM history_day_keys WHERE kind = 'source_address' ORDER BY bytes");
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[0][0], "caf\xc3\xa9");
  EXPECT_EQ(keys[1][0], "\\377\\000\\\\");
  EXPECT_EQ(keys[2][0], longKey);
  EXPECT_EQ(one(store, "SELECT DISTINCT router FROM history_days"), "gw\\377");
  EXPECT_EQ(one(store, "SELECT service FROM history_day_services WHERE bytes = 4"), "\\351");
}

TEST_F(ServerViews, ADayOutsideTheCalendarOfDatesIsNoError) {
  const std::string store = loomtest::freshServerStore();
  writeRunHistory(store, makeRun("gw1", {makeDay("0000-02-29", 1)}), std::nullopt);
  EXPECT_EQ(one(store, "SELECT count(*) FROM history_days WHERE day IS NULL"), "1");
  EXPECT_EQ(one(store, "SELECT count(*) > 0 FROM history_day_keys"), "t");
}

}  // namespace
