#pragma once
// Runs to write into a history database, a model of what the database must
// then hold, and the database's content read back in the same shape.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "history/database_uri.h"
#include "history/host_detail.h"
#include "history/sqlite/sqlite_database.h"
#include "history/run_history.h"
#include "support/files.h"
#include "support/test_server.h"

namespace historytest {

// router, day (or month, year), table kind or hour, key -> bytes
using Rows = std::map<std::tuple<std::string, std::string, int, std::string>, double>;

// A stored host's day, its packed columns read back.
struct HostRow {
  double sent = 0, received = 0, otherPartners = 0;
  std::array<double, 24> hours{};
  std::vector<loom::KeyBytes> services, partners;
  int rows = 1;  // rows stored for it
  bool operator==(const HostRow&) const = default;
};
// router, day, host -> its row
using HostRows = std::map<std::tuple<std::string, std::string, std::string>, HostRow>;

// The figures of a whole database that a run may change.
struct Content {
  Rows days;  // key "", kind 0: bytes; kind 1: records; kind 2: 1 with host detail
  Rows hours, services, dayKeys, monthKeys, yearKeys;
  HostRows hosts;
  bool operator==(const Content&) const = default;
};

inline HostRow hostRowOf(const loom::HostHistory& h) {
  return {h.sent, h.received, h.otherPartners, h.hours, h.services, h.partners};
}

// Reads the rows of (router, day, host, sent, received, other_partners,
// hours, services, partners) given as texts (bytea and blobs as bytes).
inline void addHostRow(HostRows& rows, const std::vector<std::string>& r) {
  HostRow h;
  h.sent = std::strtod(r[3].c_str(), nullptr);
  h.received = std::strtod(r[4].c_str(), nullptr);
  h.otherPartners = std::strtod(r[5].c_str(), nullptr);
  EXPECT_TRUE(loom::unpackHours(r[6], h.hours)) << r[2];
  const auto into = [](std::vector<loom::KeyBytes>& list) {
    return [&list](std::string_view text, double bytes) { list.emplace_back(text, bytes); };
  };
  EXPECT_TRUE(loom::unpackKeyBytes(r[7], into(h.services))) << r[2];
  EXPECT_TRUE(loom::unpackKeyBytes(r[8], into(h.partners))) << r[2];
  const auto [it, added] = rows.try_emplace({r[0], r[1], r[2]}, h);
  if (!added) ++it->second.rows;
}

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
  Rows detail = rows("SELECT router, day, 2, " + none +
                     ", CASE WHEN host_detail THEN 1 ELSE 0 END FROM days");
  c.days.insert(detail.begin(), detail.end());
  const std::string hostSql =
      "SELECT router, day, host, sent, received, other_partners, hours, services, partners "
      "FROM day_hosts";
  if (server) {
    for (const auto& r : loomtest::serverRows(path, hostSql)) addHostRow(c.hosts, r);
  } else {
    auto st = db->prepare(hostSql);
    while (st.step()) {
      std::vector<std::string> r;
      for (int col = 0; col < 9; ++col) r.emplace_back(st.text(col));
      addHostRow(c.hosts, r);
    }
  }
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
  // Local hosts: two that every seed has, one of this seed's own.
  for (const std::string& name :
       {std::string("10.0.0.1"), std::string("10.0.0.2"), "10.1." + std::to_string(seed) + ".9"}) {
    loom::HostHistory h;
    h.host = name;
    h.sent = 300.0 * (seed + 1) + static_cast<double>(name.size());
    h.received = 70.0 * seed;
    h.hours[static_cast<std::size_t>(seed % 24)] = h.sent;
    h.hours[23] += h.received;
    h.services = {{"http", h.sent}, {"s" + std::to_string(seed), h.received}};
    h.partners = {{"198.51.100." + std::to_string(seed % 200), h.sent - 100},
                  {"203.0.113.1", 60}};
    h.otherPartners = h.sent + h.received - h.partners[0].second - 60;
    d.hosts.push_back(std::move(h));
  }
  std::sort(d.hosts.begin(), d.hosts.end(),
            [](const auto& a, const auto& b) { return a.host < b.host; });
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
      withoutDetail_.erase({run.router, d.day});
    }
    if (keepDays) {
      for (const auto& [id, d] : days_) {
        if (id.second < cutoff) pruned_.insert(id);
      }
    }
    return kept;
  }

  // The days stored so far as a release before host detail left them.
  void forgetHostDetail() {
    for (const auto& [id, d] : days_) withoutDetail_.insert(id);
  }

  Content content() const {
    Content c;
    for (const auto& [id, d] : days_) {
      const auto& [router, day] = id;
      c.days[{router, day, 0, ""}] = d.bytes;
      c.days[{router, day, 1, ""}] = static_cast<double>(d.records);
      const bool detail = !pruned_.contains(id) && !withoutDetail_.contains(id);
      c.days[{router, day, 2, ""}] = detail ? 1 : 0;
      if (detail) {
        for (const loom::HostHistory& h : d.hosts) c.hosts[{router, day, h.host}] = hostRowOf(h);
      }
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
  std::set<std::pair<std::string, std::string>> withoutDetail_;
};

// Compares table by table, so that a failure names the table.
inline void expectContent(const Content& actual, const Content& expected) {
  EXPECT_EQ(actual.days, expected.days) << "days";
  EXPECT_EQ(actual.hours, expected.hours) << "day_hours";
  EXPECT_EQ(actual.services, expected.services) << "day_services";
  EXPECT_EQ(actual.dayKeys, expected.dayKeys) << "day_keys";
  EXPECT_EQ(actual.monthKeys, expected.monthKeys) << "month_keys";
  EXPECT_EQ(actual.yearKeys, expected.yearKeys) << "year_keys";
  EXPECT_EQ(actual.hosts, expected.hosts) << "day_hosts";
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
