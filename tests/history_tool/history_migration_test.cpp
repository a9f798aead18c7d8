// A history file of the previous schema version, as the release before
// wrote it: read as it is, and migrated whole by the first run of this
// release that writes it, without losing a figure.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>

#include "history/history_rules.h"
#include "history/history_writer.h"
#include "history/sqlite/sqlite_database.h"
#include "history_query/history_reader.h"
#include "history_query/iso_day.h"
#include "history_query/period_query.h"
#include "support/files.h"

namespace {

using loomtest::readFile;
using loomtest::TempDir;
using loomtest::writeFile;

const std::string kLongSeven(1500, '7');
const std::string kLongEight(1500, '8');

// A copy of the fixture in a directory of the test's own.
std::string copyOfVersion1(TempDir& dir) {
  const std::string path = dir.file("history.sqlite");
  writeFile(path, readFile(std::string(LOOM_HISTORY_FIXTURES) + "/history-v1.sqlite"));
  return path;
}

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
}

}  // namespace
