// History files of earlier schema versions, as the releases before wrote
// them: read as they are, and migrated whole by the first run of this
// release that writes them, without losing a figure.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>

#include "history/history_rules.h"
#include "history/history_writer.h"
#include "history/sqlite/sqlite_database.h"
#include "net/host_groups.h"
#include "history_query/history_reader.h"
#include "history_query/host_query.h"
#include "history_query/iso_day.h"
#include "history_query/period_query.h"
#include "support/files.h"

namespace {

using loomtest::readFile;
using loomtest::TempDir;
using loomtest::writeFile;

const std::string kLongSeven(1500, '7');
const std::string kLongEight(1500, '8');

// A copy of a fixture in a directory of the test's own.
std::string copyOfFixture(TempDir& dir, const std::string& name) {
  const std::string path = dir.file("history.sqlite");
  writeFile(path, readFile(std::string(LOOM_HISTORY_FIXTURES) + "/" + name));
  return path;
}

std::string copyOfVersion1(TempDir& dir) { return copyOfFixture(dir, "history-v1.sqlite"); }

std::string text(const std::string& path, const std::string& sql) {
  loom::SqliteDatabase db(path, loom::SqliteDatabase::Mode::Read);
  auto st = db.prepare(sql);
  std::string out;
  while (st.step()) {
    if (!out.empty()) out += ";";
    out += std::string(st.text(0));
  }
  return out;
}

// Bytes per (table, period, tbl) of month_keys and year_keys: what a
// migration may not change.
std::map<std::tuple<std::string, std::string, long>, double> rollupSums(const std::string& path) {
  std::map<std::tuple<std::string, std::string, long>, double> sums;
  loom::SqliteDatabase db(path, loom::SqliteDatabase::Mode::Read);
  for (const std::string table : {"month_keys", "year_keys"}) {
    auto st = db.prepare("SELECT " + std::string(table == "month_keys" ? "month" : "year") +
                         ", tbl, sum(bytes) FROM " + table + " GROUP BY 1, 2");
    while (st.step()) sums[{table, std::string(st.text(0)), st.integer(1)}] = st.real(2);
  }
  return sums;
}

const loom::DayRange kDecember = {*loom::parseDay("2026-12-01"), *loom::parseDay("2026-12-31")};

loom::HostFigures hostInDecember(const std::string& path, const std::string& host) {
  loom::HistoryReader reader(path);
  return loom::queryHost(reader, {"gw1", kDecember, loom::Step::Week, 10}, host);
}

loom::PeriodFigures december(const std::string& path) {
  loom::HistoryReader reader(path);
  loom::PeriodQuery q;
  q.router = "gw1";
  q.range = {*loom::parseDay("2026-12-01"), *loom::parseDay("2026-12-31")};
  return loom::queryPeriod(reader, q);
}

TEST(HistoryMigration, AVersion1FileIsReadAsItIs) {
  TempDir dir;
  const std::string path = copyOfVersion1(dir);
  const std::string before = readFile(path);
  {
    loom::HistoryReader reader(path);
    EXPECT_EQ(reader.schemaVersion(), 1);
  }
  const loom::PeriodFigures f = december(path);
  EXPECT_EQ(f.totalBytes, 4578 + 6034 + 7501);
  EXPECT_EQ(f.storedDays, 3u);
  ASSERT_FALSE(f.tables[2].empty());
  // No host detail on any day of it.
  const loom::HostFigures host = hostInDecember(path, "192.168.1.10");
  EXPECT_EQ(host.sent + host.received, 0);
  EXPECT_EQ(host.detailDays, 0u);
  EXPECT_EQ(host.daysWithoutDetail, 3u);
  EXPECT_EQ(readFile(path), before);
}

TEST(HistoryMigration, TheFirstRunThatWritesItMigratesItWhole) {
  TempDir dir;
  const std::string path = copyOfVersion1(dir);
  const auto sumsBefore = rollupSums(path);
  const double decemberBefore = december(path).totalBytes;

  loom::RunHistory run;
  run.router = "gw1";
  run.today = "2026-12-17";
  run.started = "2026-12-17T03:00:00+01:00";
  run.level = "LONG";
  loom::DayHistory d;
  d.day = "2026-12-16";
  d.bytes = 5;
  d.records = 1;
  d.keys[0] = {{"192.168.1.10", 5}};
  run.days = {d};
  EXPECT_EQ(loom::writeRunHistory(path, run, 10).days, 1u);

  EXPECT_EQ(text(path, "SELECT value FROM meta WHERE key = 'schema_version'"),
            std::to_string(loom::kHistorySchemaVersion));
  // The days without key rows are the ones retention thinned.
  EXPECT_EQ(text(path, "SELECT day FROM days WHERE thinned <> 0 ORDER BY day"),
            "2026-11-28;2026-11-30;2026-12-01");
  // Keys longer than a key may be are bounded everywhere, their text kept.
  EXPECT_EQ(text(path, "SELECT count(*) FROM day_keys WHERE length(CAST(key AS BLOB)) = 1500"),
            "0");
  EXPECT_EQ(text(path, "SELECT count(*) FROM month_keys WHERE key = '" +
                           loom::boundedKey(kLongSeven) + "' OR key = '" +
                           loom::boundedKey(kLongEight) + "'"),
            "2");
  EXPECT_EQ(text(path, "SELECT full_key FROM long_keys ORDER BY full_key"),
            kLongSeven + ";" + kLongEight);
  // Not a byte lost: the sums are the old ones plus the new day.
  auto sumsAfter = rollupSums(path);
  sumsAfter[{"month_keys", "2026-12", 0}] -= 5;
  sumsAfter[{"year_keys", "2026", 0}] -= 5;
  EXPECT_EQ(sumsAfter, sumsBefore);
  EXPECT_EQ(december(path).totalBytes, decemberBefore + 5);

  // The marks count: December's only thinned day comes back alone (its
  // month is summed anew), a November one does not (the 30th stays
  // thinned).
  loom::DayHistory first = d;
  first.day = "2026-12-01";
  loom::DayHistory november = d;
  november.day = "2026-11-28";
  run.days = {november, first};
  const loom::HistoryWriteResult again = loom::writeRunHistory(path, run, 10);
  EXPECT_EQ(again.days, 1u);
  EXPECT_EQ(again.kept, std::vector<std::string>{"2026-11-28"});
  // Every record of the log has its source in the network: December's
  // source addresses sum to its days' bytes, the day brought again at its
  // new figures (retention has thinned it once more since).
  EXPECT_EQ(text(path, "SELECT sum(bytes) FROM month_keys WHERE month = '2026-12' AND tbl = 0"),
            text(path, "SELECT sum(bytes) FROM days WHERE day LIKE '2026-12-%'"));
  EXPECT_EQ(text(path, "SELECT bytes FROM days WHERE day = '2026-12-01'"), "5.0");
  // The host tables are there; the days of version 1 have no detail.
  EXPECT_EQ(text(path, "SELECT count(*) FROM day_hosts"), "0");
  EXPECT_EQ(text(path, "SELECT count(*) FROM days WHERE host_detail <> 0"), "1");
}

// --- Version 2 ------------------------------------------------------------------

std::string copyOfVersion2(TempDir& dir) { return copyOfFixture(dir, "history-v2.sqlite"); }

// Every row of the tables of version 2 that a run only adds to, as texts
// in the order of their keys, table by table (the rollups change with the
// run's day: rollupSums).
std::map<std::string, std::string> version2Rows(const std::string& path) {
  struct Table {
    const char* name;
    const char* columns;  // those of version 2
    const char* order;
  };
  std::map<std::string, std::string> rows;
  for (const Table t : {
           Table{"runs",
                 "id, router, started, logs, level, analyzed, matched, dropped, undated, "
                 "undated_bytes, days_replaced",
                 "id"},
           Table{"days", "router, day, bytes, records, run_id, thinned", "router, day"},
           Table{"day_hours", "router, day, hour, bytes", "router, day, hour"},
           Table{"day_services", "router, day, service, bytes", "router, day, service"},
           Table{"day_keys", "router, day, tbl, key, bytes", "router, day, tbl, key"},
           Table{"long_keys", "key, full_key", "key"},
       }) {
    std::string row;
    std::string list = t.columns;
    for (std::size_t start = 0; start < list.size();) {
      std::size_t end = list.find(", ", start);
      if (end == std::string::npos) end = list.size();
      row += (row.empty() ? "" : " || '|' || ") + std::string("quote(") +
             list.substr(start, end - start) + ")";
      start = end + 2;
    }
    rows[t.name] = text(path, "SELECT " + row + " FROM " + t.name + " ORDER BY " + t.order);
  }
  return rows;
}

TEST(HistoryMigration, AVersion2FileIsReadAsItIs) {
  TempDir dir;
  const std::string path = copyOfVersion2(dir);
  const std::string before = readFile(path);
  {
    loom::HistoryReader reader(path);
    EXPECT_EQ(reader.schemaVersion(), 2);
  }
  const loom::PeriodFigures f = december(path);
  EXPECT_EQ(f.totalBytes, 3000 + 5000 + 500);
  EXPECT_EQ(f.storedDays, 3u);
  ASSERT_FALSE(f.tables[0].empty());
  EXPECT_EQ(f.tables[0][0].key, "192.168.1.10");
  EXPECT_EQ(f.tables[0][0].bytes, 4500);
  // The interface stored bounded shows whole.
  EXPECT_EQ(f.tables[2].size(), 2u);
  EXPECT_EQ(f.tables[2].back().key, std::string(1500, '7'));
  // Host questions: every stored day is one without detail.
  const loom::HostFigures host = hostInDecember(path, "192.168.1.10");
  EXPECT_EQ(host.sent + host.received, 0);
  EXPECT_EQ(host.detailDays, 0u);
  EXPECT_EQ(host.daysWithoutDetail, 3u);
  EXPECT_EQ(host.steps.size(), 5u);
  {
    loom::HistoryReader reader(path);
    const loom::GroupsFigures groups =
        loom::queryGroups(reader, {"gw1", kDecember, loom::Step::Day, 10}, loom::HostGroups());
    ASSERT_EQ(groups.groups.size(), 1u);
    EXPECT_EQ(groups.groups[0].hostCount, 0u);
    EXPECT_EQ(groups.daysWithoutDetail, 3u);
  }
  EXPECT_EQ(readFile(path), before);
}

TEST(HistoryMigration, TheFirstRunMigratesAVersion2FileKeepingEveryRow) {
  TempDir dir;
  const std::string path = copyOfVersion2(dir);
  const auto rowsBefore = version2Rows(path);
  const auto sumsBefore = rollupSums(path);

  loom::RunHistory run;
  run.router = "gw1";
  run.today = "2026-12-18";
  run.started = "2026-12-18T03:00:00+01:00";
  run.level = "LONG";
  loom::DayHistory d;
  d.day = "2026-12-17";
  d.bytes = 700;
  d.records = 2;
  d.keys[0] = {{"192.168.1.10", 700}};
  loom::HostHistory host;
  host.host = "192.168.1.10";
  host.sent = 500;
  host.received = 200;
  host.hours[9] = 700;
  host.services = {{"443", 700}};
  host.partners = {{"203.0.113.80", 600}};
  host.otherPartners = 100;
  d.hosts = {host};
  run.days = {d};
  EXPECT_EQ(loom::writeRunHistory(path, run, 10).days, 1u);

  EXPECT_EQ(text(path, "SELECT value FROM meta WHERE key = 'schema_version'"),
            std::to_string(loom::kHistorySchemaVersion));
  // Every row of version 2 is still there; the run added its own.
  auto rowsAfter = version2Rows(path);
  for (const auto& [table, rows] : rowsBefore) {
    SCOPED_TRACE(table);
    const std::string& after = rowsAfter[table];
    EXPECT_EQ(after.substr(0, rows.size()), rows);
  }
  auto sumsAfter = rollupSums(path);
  sumsAfter[{"month_keys", "2026-12", 0}] -= 700;
  sumsAfter[{"year_keys", "2026", 0}] -= 700;
  EXPECT_EQ(sumsAfter, sumsBefore);
  EXPECT_EQ(text(path, "SELECT day FROM days WHERE host_detail <> 0"), "2026-12-17");

  const loom::HostFigures f = hostInDecember(path, "192.168.1.10");
  EXPECT_EQ(f.sent, 500);
  EXPECT_EQ(f.received, 200);
  EXPECT_EQ(f.detailDays, 1u);
  EXPECT_EQ(f.daysWithoutDetail, 3u);
  EXPECT_EQ(f.hours[9], 700);
  EXPECT_EQ(f.services, (std::vector<loom::TopEntry>{{"443", 700, 0}}));
  EXPECT_EQ(f.partners, (std::vector<loom::TopEntry>{{"203.0.113.80", 600, 0}}));
  EXPECT_EQ(f.otherPartners, 100);
  EXPECT_EQ(december(path).totalBytes, 3000 + 5000 + 500 + 700);
}

}  // namespace
