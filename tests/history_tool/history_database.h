#pragma once
// Real history databases for the tests: a file in a temporary directory
// with the schema, filled day by day as the writer fills it. month_keys and
// year_keys are kept the sums of day_keys after every day.

#include <sqlite3.h>

#include <array>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "history/run_history.h"
#include "history/sqlite/sqlite_schema.h"
#include "support/files.h"

namespace historytest {

// A day of a router with the keys of one table set, for short fixtures.
inline loom::DayHistory day(std::string date, std::vector<loom::KeyBytes> sourceAddresses) {
  loom::DayHistory d;
  d.day = std::move(date);
  for (const auto& [key, bytes] : sourceAddresses) d.bytes += bytes;
  d.keys[0] = std::move(sourceAddresses);
  return d;
}

class TestDatabase {
 public:
  explicit TestDatabase(const std::string& name = "history.db") : path(dir.file(name)) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("open " + path);
    // A test's file outlives no crash: no waiting for the disk.
    exec("PRAGMA synchronous = OFF");
    exec(loom::kHistorySchemaSql);
    exec(loom::kHostTablesSql);
    exec("INSERT INTO meta VALUES ('schema_version', '" +
         std::to_string(loom::kHistorySchemaVersion) + "')");
  }
  ~TestDatabase() { sqlite3_close(db_); }
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  void exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      std::string text = error ? error : "?";
      sqlite3_free(error);
      throw std::runtime_error(text + " in: " + sql);
    }
  }

  // Stores (or replaces) one day of `router`, as a run does.
  void addDay(const std::string& router, const loom::DayHistory& d) {
    exec("BEGIN");
    const std::string r = quoted(router);
    const std::string day = quoted(d.day);
    for (const char* table : {"days", "day_hours", "day_services", "day_keys"}) {
      exec(std::string("DELETE FROM ") + table + " WHERE router = " + r + " AND day = " + day);
    }
    exec("INSERT INTO days (router, day, bytes, records, run_id) VALUES (" + r + ", " + day +
         ", " + number(d.bytes) + ", " +
         std::to_string(d.records) + ", 1)");
    for (std::size_t h = 0; h < 24; ++h) {
      if (d.hours[h] != 0) {
        exec("INSERT INTO day_hours VALUES (" + r + ", " + day + ", " + std::to_string(h) + ", " +
             number(d.hours[h]) + ")");
      }
    }
    for (const auto& [service, bytes] : d.services) {
      exec("INSERT INTO day_services VALUES (" + r + ", " + day + ", " + quoted(service) + ", " +
           number(bytes) + ")");
    }
    for (std::size_t tbl = 0; tbl < 4; ++tbl) {
      for (const auto& [key, bytes] : d.keys[tbl]) {
        exec("INSERT INTO day_keys VALUES (" + r + ", " + day + ", " + std::to_string(tbl) + ", " +
             quoted(key) + ", " + number(bytes) + ")");
      }
    }
    const std::string month = quoted(d.day.substr(0, 7));
    const std::string year = quoted(d.day.substr(0, 4));
    exec("DELETE FROM month_keys WHERE router = " + r + " AND month = " + month);
    exec("INSERT INTO month_keys SELECT router, substr(day, 1, 7), tbl, key, sum(bytes) FROM "
         "day_keys WHERE router = " + r + " AND day BETWEEN " + quoted(d.day.substr(0, 7) + "-01") +
         " AND " + quoted(d.day.substr(0, 7) + "-31") +
         " GROUP BY router, substr(day, 1, 7), tbl, key");
    exec("DELETE FROM year_keys WHERE router = " + r + " AND year = " + year);
    exec("INSERT INTO year_keys SELECT router, substr(day, 1, 4), tbl, key, sum(bytes) FROM "
         "day_keys WHERE router = " + r + " AND day BETWEEN " + quoted(d.day.substr(0, 4) + "-01-01") +
         " AND " + quoted(d.day.substr(0, 4) + "-12-31") +
         " GROUP BY router, substr(day, 1, 4), tbl, key");
    exec("COMMIT");
  }

  static std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
      out += c;
      if (c == '\'') out += '\'';
    }
    // A text of any bytes, a NUL among them, goes in as a blob cast to text.
    if (text.find('\0') != std::string::npos) {
      static const char* hex = "0123456789ABCDEF";
      out = "CAST(X'";
      for (unsigned char c : text) {
        out += hex[c >> 4];
        out += hex[c & 15];
      }
      return out + "' AS TEXT)";
    }
    return out + "'";
  }

  static std::string number(double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", value);
    return buf;
  }

  loomtest::TempDir dir;
  std::string path;

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace historytest
