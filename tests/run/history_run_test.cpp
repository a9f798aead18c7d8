// A run with HISTORY_DATABASE keeps its figures per day in a real SQLite
// file: what is stored sums to what the run's JSON export shows, a re-run
// replaces, and a database that cannot be written costs no report.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <map>
#include <string>
#include <vector>

#include "input/compression.h"
#include "support/compressors.h"
#include "support/test_support.h"

namespace {

using json = nlohmann::json;
using loomtest::acctLine;
using loomtest::readFile;
using loomtest::writeFile;

// A few days of a router's lines: three calendar dates, one date text that
// names no day, another router's line, lines in both directions, two hours.
std::string historyLog() {
  std::string log;
  auto line = [&log](const std::string& l) { log += l + "\n"; };
  line(acctLine("192.168.1.10:1025/3", "10.1.2.3:80/0", "100", "200", "gw1", "13.01.1999",
                "Jan 13 09:10:00"));
  line(acctLine("192.168.1.11:1025/3", "10.1.2.4:25/0", "1000", "2000", "gw1", "13.01.1999",
                "Jan 13 23:59:59"));
  line(acctLine("10.1.2.3:443/0", "192.168.1.10:2000/3", "5", "7", "gw1", "14.01.1999",
                "Jan 14 00:00:01"));
  line(acctLine("192.168.1.10:1025/3", "10.1.2.3:80/0", "40", "60", "gw1", "15.01.1999",
                "2027-01-15T10:42:07.5+01:00"));
  line(acctLine("192.168.1.12:1025/2", "10.9.9.9:119/1", "1", "2", "gw1", "31.02.1999",
                "Feb 31 10:00:00"));
  line(acctLine("192.168.1.10:1025/3", "10.1.2.3:80/0", "9999", "1", "gw2", "15.01.1999"));
  return log;
}

// Rows of a query, each as texts (NULL as "").
std::vector<std::vector<std::string>> query(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::vector<std::vector<std::string>> rows;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << path;
    sqlite3_close(db);
    return rows;
  }
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sqlite3_errmsg(db);
  }
  while (st && sqlite3_step(st) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int c = 0; c < sqlite3_column_count(st); ++c) {
      const unsigned char* text = sqlite3_column_text(st, c);
      row.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
    }
    rows.push_back(std::move(row));
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return rows;
}

double number(const std::string& text) { return std::stod(text); }

struct HistoryRun {
  explicit HistoryRun(const std::string& extraConfig = "", const std::string& db = "")
      : r({}) {
    database = db.empty() ? r.dir.file("history.db") : db;
    writeFile(r.dir.file("router.log"), historyLog());
    writeFile(r.dir.file("loom.conf"),
              "NETS_TO_ACCOUNT = 192.168.1.0/24\nBRICK_NAME = gw1\nOUTPUT_LEVEL = LONG\n"
              "OUTPUT_FORMAT = TEXT\nOUTPUT_TEXT_FILENAME = " + r.dir.file("r.txt") +
                  "\nOUTPUT_JSON_FILENAME = " + r.dir.file("r.json") +
                  "\nHISTORY_DATABASE = " + database + "\n" + extraConfig);
    r.args = {"-c", r.dir.file("loom.conf"), r.dir.file("router.log")};
  }
  int run() { return r.run(); }
  json exported() const { return json::parse(readFile(r.dir.file("r.json"))); }

  loomtest::InProcessRun r;
  std::string database;
};

TEST(HistoryRun, StoredDaysSumToTheExportsFigures) {
  for (unsigned slices : {0u, 2u}) {
    SCOPED_TRACE(slices);
    HistoryRun h;
    h.r.prepare = [slices](loom::RunContext& ctx) { loomtest::readLogsIn(ctx, slices); };
    ASSERT_EQ(h.run(), 0) << h.r.err.str();
    const json doc = h.exported();

    // The days: every calendar date of the export, as ISO dates.
    std::map<std::string, double> exportDays;
    for (const json& d : doc["days"]) exportDays[d["date"]] = d["bytes"];
    std::map<std::string, double> storedDays;
    for (const auto& row : query(h.database, "SELECT day, bytes, records FROM days")) {
      storedDays[row[0]] = number(row[1]);
    }
    EXPECT_EQ(storedDays, (std::map<std::string, double>{
                              {"1999-01-13", exportDays["13.01.1999"]},
                              {"1999-01-14", exportDays["14.01.1999"]},
                              {"1999-01-15", exportDays["15.01.1999"]}}));
    EXPECT_EQ(query(h.database, "SELECT records FROM days ORDER BY day"),
              (std::vector<std::vector<std::string>>{{"2"}, {"1"}, {"1"}}));

    // Each table's entries: the stored days of a key add up to the export's.
    const std::vector<std::string> names = {"source_address", "destination_address",
                                            "source_interface", "destination_interface"};
    for (std::size_t t = 0; t < names.size(); ++t) {
      std::map<std::string, double> exported, stored;
      for (const json& table : doc["tables"]) {
        if (table["table"] != names[t]) continue;
        for (const json& e : table["entries"]) exported[e["key"]] = e["bytes"];
      }
      // The undated record's keys are in the export, not in any day.
      for (const auto& row :
           query(h.database, "SELECT key, SUM(bytes) FROM day_keys WHERE tbl = " +
                                 std::to_string(t) + " GROUP BY key")) {
        stored[row[0]] = number(row[1]);
      }
      const std::string undatedKey[] = {"192.168.1.12", "10.9.9.9", "2", "1"};
      exported[undatedKey[t]] -= 3;
      std::erase_if(exported, [](const auto& kv) { return kv.second == 0; });
      EXPECT_EQ(stored, exported) << names[t];
    }

    std::map<std::string, double> services;
    for (const auto& row :
         query(h.database, "SELECT service, SUM(bytes) FROM day_services GROUP BY service")) {
      services[row[0]] = number(row[1]);
    }
    EXPECT_EQ(services, (std::map<std::string, double>{
                            {"80", 400}, {"25", 3000}, {"2000", 12}}));
    // The hour of the line's timestamp; an RFC 3339 stamp's own hour.
    EXPECT_EQ(query(h.database, "SELECT day, hour, bytes FROM day_hours ORDER BY day, hour"),
              (std::vector<std::vector<std::string>>{{"1999-01-13", "9", "300.0"},
                                                     {"1999-01-13", "23", "3000.0"},
                                                     {"1999-01-14", "0", "12.0"},
                                                     {"1999-01-15", "10", "100.0"}}));
    EXPECT_EQ(query(h.database,
                    "SELECT router, analyzed, matched, dropped, undated, undated_bytes, level "
                    "FROM runs"),
              (std::vector<std::vector<std::string>>{
                  {"gw1", "5", "5", "0", "1", "3.0", "LONG"}}));
    EXPECT_NE(h.r.runLog().find("History written: " + h.database + " (3 days)\n"
                                "LOOMtabulator has finished accounting"),
              std::string::npos)
        << h.r.runLog();
  }
}

TEST(HistoryRun, ARunOfTheSameLogAgainReplacesItsDays) {
  HistoryRun h;
  ASSERT_EQ(h.run(), 0);
  const auto before = query(h.database, "SELECT day, bytes, records FROM days ORDER BY day");
  ASSERT_EQ(h.run(), 0);
  EXPECT_EQ(query(h.database, "SELECT day, bytes, records FROM days ORDER BY day"), before);
  EXPECT_EQ(query(h.database, "SELECT COUNT(*) FROM runs"),
            (std::vector<std::vector<std::string>>{{"2"}}));
}

// What cannot be written is told; the reports are written all the same.
TEST(HistoryRun, ADatabaseThatCannotBeWrittenCostsNoReport) {
  struct Case {
    const char* what;
    std::string content;  // of the database file; "" for a missing directory
  };
  for (const Case& c : {Case{"missing directory", ""},
                        Case{"not a database", std::string(4096, 'x')}}) {
    SCOPED_TRACE(c.what);
    loomtest::TempDir dir;
    const std::string db =
        c.content.empty() ? dir.file("no-such-dir/history.db") : dir.file("history.db");
    if (!c.content.empty()) writeFile(db, c.content);
    HistoryRun h("", db);
    EXPECT_NE(h.run(), 0);
    EXPECT_NE(readFile(h.r.dir.file("r.txt")).find("End of the LOOMtabulator"),
              std::string::npos);
    EXPECT_EQ(h.exported()["format"], "loomtabulator-traffic");
    EXPECT_NE(h.r.err.str().find("Error: history database " + db), std::string::npos)
        << h.r.err.str();
    EXPECT_NE(h.r.runLog().find("History not written: history database " + db),
              std::string::npos)
        << h.r.runLog();
    if (!c.content.empty()) {
      EXPECT_EQ(readFile(db), c.content);
    }
  }
}

// A run that did not read its logs whole (a damaged compressed log, a
// missing one among several) replaces no stored day with its partial
// figures: it says so in the run log and on standard error, and its status
// stays the read failure's.
TEST(HistoryRun, LogsNotReadWholeReplaceNoStoredDay) {
  struct Case {
    const char* what;
    bool damagedGzip;  // else: a missing second log
  };
  for (const Case& c : {Case{"damaged gzip", true}, Case{"missing log", false}}) {
    SCOPED_TRACE(c.what);
    HistoryRun h;
    ASSERT_EQ(h.run(), 0);
    const auto before = query(h.database, "SELECT day, bytes, records FROM days ORDER BY day");
    if (c.damagedGzip) {
      const std::string gz = loomtest::compressed(loom::Compression::Gzip, historyLog());
      writeFile(h.r.dir.file("router.log.gz"), gz.substr(0, gz.size() * 2 / 3));
      h.r.args = {"-c", h.r.dir.file("loom.conf"), h.r.dir.file("router.log.gz")};
    } else {
      h.r.args = {"-c", h.r.dir.file("loom.conf"), h.r.dir.file("router.log"),
                  h.r.dir.file("router.log.1")};
    }
    EXPECT_NE(h.run(), 0);
    EXPECT_EQ(query(h.database, "SELECT day, bytes, records FROM days ORDER BY day"), before);
    EXPECT_EQ(query(h.database, "SELECT COUNT(*) FROM runs"),
              (std::vector<std::vector<std::string>>{{"1"}}));
    EXPECT_NE(h.r.err.str().find("the logs were not read whole; the stored days are kept"),
              std::string::npos)
        << h.r.err.str();
    EXPECT_NE(h.r.runLog().find("History not written: history database " + h.database +
                                ": the logs were not read whole"),
              std::string::npos)
        << h.r.runLog();
  }
}

// Every day of the log is older than the retention: the first run thins
// them all; a later run over one of them alone keeps it as it is stored,
// and the run log names it.
TEST(HistoryRun, AThinnedDayBroughtAloneIsKeptAndNamed) {
  HistoryRun h("HISTORY_KEEP_DAYS = 5\n");
  ASSERT_EQ(h.run(), 0);
  const auto before = query(h.database, "SELECT day, bytes, records FROM days ORDER BY day");
  h.r.args = {"-c", h.r.dir.file("loom.conf"), "-d", "13.01.1999", h.r.dir.file("router.log")};
  ASSERT_EQ(h.run(), 0);
  EXPECT_EQ(query(h.database, "SELECT day, bytes, records FROM days ORDER BY day"), before);
  EXPECT_NE(h.r.runLog().find("History written: " + h.database + " (0 days)\n"
                              "History kept the stored figures of 1 days older than "
                              "HISTORY_KEEP_DAYS (1999-01-13): other such days of their month "
                              "are not in the logs\n"),
            std::string::npos)
      << h.r.runLog();
}

// The database is no file the run reads or writes otherwise.
TEST(HistoryRun, TheDatabaseIsNeverAnotherFileOfTheRun) {
  {
    HistoryRun h;
    h.database = h.r.dir.file("r.txt");
    writeFile(h.r.dir.file("loom.conf"),
              readFile(h.r.dir.file("loom.conf")) + "HISTORY_DATABASE = " + h.database + "\n");
    EXPECT_EQ(h.run(), 255);
    EXPECT_EQ(h.r.err.str(), "Error: text report file " + h.database +
                                 " and history database file " + h.database +
                                 " are the same file. Exiting.\n");
  }
  {
    HistoryRun h;
    const std::string conf = h.r.dir.file("loom.conf");
    writeFile(conf, readFile(conf) + "HISTORY_DATABASE = " + conf + "\n");
    const std::string before = readFile(conf);
    EXPECT_EQ(h.run(), 255);
    EXPECT_EQ(h.r.err.str(),
              "Error: history database file " + conf + " is the configuration file. Exiting.\n");
    EXPECT_EQ(readFile(conf), before);
  }
}

}  // namespace
