#pragma once
// Runs to write into a history database, a model of what the database must
// then hold, and the database's content read back in the same shape.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "history/database_uri.h"
#include "history/sqlite/sqlite_database.h"
#include "history/run_history.h"
#include "support/files.h"
#include "support/test_server.h"

namespace historytest {

// router, day (or month, year), table kind or hour, key -> bytes
using Rows = std::map<std::tuple<std::string, std::string, int, std::string>, double>;

// The figures of a whole database that a run may change.
struct Content {
  Rows days;  // key "", kind 0: bytes; kind 1: records
  Rows hours, services, dayKeys, monthKeys, yearKeys;
  bool operator==(const Content&) const = default;
};

inline Rows readRows(loom::SqliteDatabase& db, const std::string& sql) {
  Rows rows;
  auto st = db.prepare(sql);
  while (st.step()) {
    rows[{std::string(st.text(0)), std::string(st.text(1)), static_cast<int>(st.integer(2)),
          std::string(st.text(3))}] = st.real(4);
  }
  return rows;
}

// The same rows from a database on the server.
inline Rows readServerRows(const std::string& uri, const std::string& sql) {
  Rows rows;
  for (const auto& r : loomtest::serverRows(uri, sql)) {
    rows[{r[0], r[1], std::stoi(r[2]), r[3]}] = std::strtod(r[4].c_str(), nullptr);
  }
  return rows;
}

inline Content readContent(const std::string& path) {
  const bool server = loom::isDatabaseUri(path);
  std::unique_ptr<loom::SqliteDatabase> db;
  if (!server) {
    db = std::make_unique<loom::SqliteDatabase>(path, loom::SqliteDatabase::Mode::Read);
  }
  const auto rows = [&](const std::string& sql) {
    return server ? readServerRows(path, sql) : readRows(*db, sql);
  };
  // The empty key: on the server a bytea, as the keys it stands beside.
  const std::string none = server ? "''::bytea" : "''";
  Content c;
  c.days = rows("SELECT router, day, 0, " + none + ", bytes FROM days");
  Rows records = rows("SELECT router, day, 1, " + none + ", records FROM days");
  c.days.insert(records.begin(), records.end());
  c.hours = rows("SELECT router, day, hour, " + none + ", bytes FROM day_hours");
  c.services = rows("SELECT router, day, 0, service, bytes FROM day_services");
  c.dayKeys = rows("SELECT router, day, tbl, key, bytes FROM day_keys");
  c.monthKeys = rows("SELECT router, month, tbl, key, bytes FROM month_keys");
  c.yearKeys = rows("SELECT router, year, tbl, key, bytes FROM year_keys");
  return c;
}

// long_keys: bounded key -> full text.
inline std::map<std::string, std::string> readLongKeys(const std::string& path) {
  std::map<std::string, std::string> keys;
  if (loom::isDatabaseUri(path)) {
    for (const auto& r : loomtest::serverRows(path, "SELECT key, full_key FROM long_keys")) {
      keys[r[0]] = r[1];
    }
    return keys;
  }
  loom::SqliteDatabase db(path, loom::SqliteDatabase::Mode::Read);
  auto st = db.prepare("SELECT key, full_key FROM long_keys");
  while (st.step()) keys[std::string(st.text(0))] = std::string(st.text(1));
  return keys;
}

// A day whose figures follow from `seed`: every table kind gets `keys`
// keys, some shared between seeds (so that months add up across days),
// some of its own; hours and services likewise.
inline loom::DayHistory makeDay(const std::string& day, int seed, int keys = 6) {
  loom::DayHistory d;
  d.day = day;
  d.records = static_cast<std::uint64_t>(10 + seed);
  for (int tbl = 0; tbl < 4; ++tbl) {
    for (int k = 0; k < keys; ++k) {
      // Even k: a key every day has; odd k: one of this seed only.
      const std::string key = "t" + std::to_string(tbl) + "-" +
                              (k % 2 == 0 ? "common" + std::to_string(k)
                                          : "s" + std::to_string(seed) + "-" + std::to_string(k));
      d.keys[tbl].emplace_back(key, 1000.0 * (seed + 1) + 10 * k + tbl);
    }
  }
  for (int hour = 0; hour < 24; hour += 1 + seed % 3) d.hours[hour] = 100.0 * (hour + seed + 1);
  d.services = {{"http", 500.0 + seed}, {"ssh", 20.0 * seed}, {"s" + std::to_string(seed), 7}};
  for (const auto& [key, bytes] : d.keys[0]) d.bytes += bytes;
  return d;
}

inline loom::RunHistory makeRun(const std::string& router, std::vector<loom::DayHistory> days,
                                const std::string& today = "") {
  loom::RunHistory run;
  run.router = router;
  run.started = (today.empty() ? days.back().day : today) + "T03:00:00+01:00";
  run.today = today.empty() ? days.back().day : today;
  run.logs = {"/var/log/router.log"};
  run.level = "LONG";
  run.days = std::move(days);
  for (const auto& d : run.days) run.matched += d.records;
  run.analyzed = run.matched + 5;
  return run;
}

// What the database must hold after a series of runs: the last run's
// version of every day; the key and hour rows of days that retention
// dropped are gone, while the rollups still count them. A run replaces a
// thinned day only together with every thinned day of its month; else it
// keeps the stored one.
class Model {
 public:
  // Returns the days the run kept as stored.
  std::vector<std::string> apply(const loom::RunHistory& run,
                                 std::optional<int> keepDays = std::nullopt,
                                 const std::string& cutoff = "") {
    std::set<std::string> brought;
    for (const auto& d : run.days) brought.insert(d.day);
    std::set<std::string> keptMonths;
    for (const auto& [router, day] : pruned_) {
      if (router == run.router && !brought.contains(day)) keptMonths.insert(day.substr(0, 7));
    }
    std::vector<std::string> kept;
    for (const auto& d : run.days) {
      if (pruned_.contains({run.router, d.day}) && keptMonths.contains(d.day.substr(0, 7))) {
        kept.push_back(d.day);
        continue;
      }
      days_[{run.router, d.day}] = d;
      pruned_.erase({run.router, d.day});
    }
    if (keepDays) {
      for (const auto& [id, d] : days_) {
        if (id.second < cutoff) pruned_.insert(id);
      }
    }
    return kept;
  }

  Content content() const {
    Content c;
    for (const auto& [id, d] : days_) {
      const auto& [router, day] = id;
      c.days[{router, day, 0, ""}] = d.bytes;
      c.days[{router, day, 1, ""}] = static_cast<double>(d.records);
      for (const auto& [service, bytes] : d.services) {
        c.services[{router, day, 0, service}] += bytes;
      }
      const bool pruned = pruned_.contains(id);
      for (int hour = 0; hour < 24; ++hour) {
        if (!pruned && d.hours[hour] != 0) c.hours[{router, day, hour, ""}] = d.hours[hour];
      }
      for (int tbl = 0; tbl < 4; ++tbl) {
        for (const auto& [key, bytes] : d.keys[tbl]) {
          if (!pruned) c.dayKeys[{router, day, tbl, key}] += bytes;
          c.monthKeys[{router, day.substr(0, 7), tbl, key}] += bytes;
          c.yearKeys[{router, day.substr(0, 4), tbl, key}] += bytes;
        }
      }
    }
    return c;
  }

 private:
  std::map<std::pair<std::string, std::string>, loom::DayHistory> days_;
  std::set<std::pair<std::string, std::string>> pruned_;
};

// Compares table by table, so that a failure names the table.
inline void expectContent(const Content& actual, const Content& expected) {
  EXPECT_EQ(actual.days, expected.days) << "days";
  EXPECT_EQ(actual.hours, expected.hours) << "day_hours";
  EXPECT_EQ(actual.services, expected.services) << "day_services";
  EXPECT_EQ(actual.dayKeys, expected.dayKeys) << "day_keys";
  EXPECT_EQ(actual.monthKeys, expected.monthKeys) << "month_keys";
  EXPECT_EQ(actual.yearKeys, expected.yearKeys) << "year_keys";
}

// Where a test's history goes: an SQLite file, or a database of its own
// on the test server.
enum class Backend { File, Server };

inline std::string backendName(const testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::File ? "File" : "Server";
}

class OnBothBackends : public testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (GetParam() == Backend::Server && !loomtest::testServer().skip.empty()) {
      GTEST_SKIP() << loomtest::testServer().skip;
    }
  }
  // A new, empty history database.
  std::string newStore() {
    return GetParam() == Backend::File ? dir_.file("history" + std::to_string(++n_) + ".db")
                                       : loomtest::freshServerStore();
  }

 private:
  loomtest::TempDir dir_;
  int n_ = 0;
};

}  // namespace historytest
