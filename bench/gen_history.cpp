// Writes a deterministic history database for the benchmark of
// loomtabulator-history: one router, the whole year 2025, a network of
// 2,000 local hosts talking to 200,000 remote addresses (4,000 of them a
// day, so that every month sees most of them and the year all), 12
// interfaces, 300 services a day and every hour. month_keys and year_keys
// are the sums of day_keys, as the writer keeps them.
//
//   gen_history FILE
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "history/sqlite/sqlite_schema.h"

namespace {

// Fills a new SQLite file with figures that come out alike on every run, because bytesOf works
// them out from day and host numbers. main takes the days in order, gathers a day's bytes in a
// map, writes it through insertSums and adds it to the month's and year's maps, which are written
// when their period ends. exec, prepare and run share the handle db and end the process on the
// first SQLite error.
constexpr int kLocal = 2000;
constexpr int kRemote = 200000;
constexpr int kRemotePerDay = 4000;

sqlite3* db = nullptr;

void exec(const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "%s\n", error);
    std::exit(1);
  }
}

sqlite3_stmt* prepare(const char* sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
    std::exit(1);
  }
  return st;
}

// An insert returns no rows, so its first step must answer SQLITE_DONE; the reset lets the
// statement be bound and run again.
void run(sqlite3_stmt* st) {
  if (sqlite3_step(st) != SQLITE_DONE) {
    std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
    std::exit(1);
  }
  sqlite3_reset(st);
}

std::string local(int i) { return "192.168." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1); }
std::string remote(int i) {
  return std::to_string(11 + i / 65536) + "." + std::to_string(i / 256 % 256) + "." +
         std::to_string(i % 256) + ".7";
}

// A heavy-tailed byte count of a key on a day.
double bytesOf(unsigned long seed) {
  seed = seed * 6364136223846793005UL + 1442695040888963407UL;
  const unsigned r = static_cast<unsigned>(seed >> 40);
  // The top 7 bits of r (0 to 127) are a multiple of 7 in 19 cases of 128, so about 15% of the
  // values are scaled by 50. Results stay between 1 and 4,999,951.
  return static_cast<double>(1 + (r % 100000) * ((r >> 17) % 7 == 0 ? 50 : 1));
}

using Sums = std::map<std::pair<int, std::string>, double>;

// Writes one row per key: k.first is the table number (0 and 1 for addresses, 2 and 3 for
// interfaces), k.second the key text. The bindings must match ?1 to ?5 of the key statements.
void insertSums(sqlite3_stmt* st, const char* unit, const Sums& sums) {
  for (const auto& [k, bytes] : sums) {
    sqlite3_bind_text(st, 1, "gw1", -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 2, unit, -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(st, 3, k.first);
    sqlite3_bind_text(st, 4, k.second.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(st, 5, bytes);
    run(st);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: gen_history FILE\n");
    return 2;
  }
  std::remove(argv[1]);
  if (sqlite3_open(argv[1], &db) != SQLITE_OK) return 1;
  exec("PRAGMA journal_mode = OFF");
  exec("PRAGMA synchronous = OFF");
  exec(loom::kHistorySchemaSql);
  exec(loom::kHostTablesSql);
  exec(("INSERT INTO meta VALUES ('schema_version', '" + std::to_string(loom::kHistorySchemaVersion) + "')").c_str());
  // One transaction spares a commit per row; a single day already has 12,024 rows in day_keys.
  exec("BEGIN");
  sqlite3_stmt* days = prepare("INSERT INTO days (router, day, bytes, records, run_id) VALUES ('gw1', ?1, ?2, ?3, 1)");
  sqlite3_stmt* hours = prepare("INSERT INTO day_hours VALUES ('gw1', ?1, ?2, ?3)");
  sqlite3_stmt* services = prepare("INSERT INTO day_services VALUES ('gw1', ?1, ?2, ?3)");
  sqlite3_stmt* dayKeys = prepare("INSERT INTO day_keys VALUES (?1, ?2, ?3, ?4, ?5)");
  sqlite3_stmt* monthKeys = prepare("INSERT INTO month_keys VALUES (?1, ?2, ?3, ?4, ?5)");
  sqlite3_stmt* yearKeys = prepare("INSERT INTO year_keys VALUES (?1, ?2, ?3, ?4, ?5)");
  static const int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  Sums year;
  int dayIndex = 0;
  for (int m = 1; m <= 12; ++m) {
    Sums month;
    for (int d = 1; d <= kMonthDays[m - 1]; ++d, ++dayIndex) {
      char text[16];
      std::snprintf(text, sizeof text, "2025-%02d-%02d", m, d);
      Sums day;
      double total = 0;
      for (int i = 0; i < kLocal; ++i) {
        const double up = bytesOf(dayIndex * 1000003UL + i);
        const double down = bytesOf(dayIndex * 999983UL + i * 7);
        day[{0, local(i)}] += up;
        day[{1, local(i)}] += down;
        // Only local hosts count toward total; the interface, hour and service figures below are
        // equal shares of it.
        total += up + down;
      }
      for (int j = 0; j < kRemotePerDay; ++j) {
        // 13 and 4000 share no factor, so a day's addresses are all distinct and 50 days in a row
        // hit each of the 200,000 once; day 50 repeats the set of day 0. A month of 31 days sees
        // 124,000.
        const int r = (dayIndex * kRemotePerDay + j * 13) % kRemote;
        day[{0, remote(r)}] += bytesOf(r * 31UL + dayIndex);
        day[{1, remote(r)}] += bytesOf(r * 37UL + dayIndex);
      }
      for (int i = 0; i < 12; ++i) {
        day[{2, std::to_string(i)}] = total / 12;
        day[{3, std::to_string(i)}] = total / 12;
      }
      sqlite3_bind_text(days, 1, text, -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(days, 2, total);
      sqlite3_bind_int(days, 3, 100000);
      run(days);
      for (int h = 0; h < 24; ++h) {
        sqlite3_bind_text(hours, 1, text, -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(hours, 2, h);
        sqlite3_bind_double(hours, 3, total / 24);
        run(hours);
      }
      for (int s = 0; s < 300; ++s) {
        const std::string port = std::to_string((s * 211 + dayIndex) % 65536);
        sqlite3_bind_text(services, 1, text, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(services, 2, port.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(services, 3, total / 300);
        run(services);
      }
      insertSums(dayKeys, text, day);
      for (const auto& [k, bytes] : day) {
        month[k] += bytes;
        year[k] += bytes;
      }
    }
    char text[8];
    std::snprintf(text, sizeof text, "2025-%02d", m);
    insertSums(monthKeys, text, month);
    std::fprintf(stderr, "month %d: %zu keys\n", m, month.size());
  }
  insertSums(yearKeys, "2025", year);
  exec("COMMIT");
  // sqlite3_close fails with SQLITE_BUSY while statements are open, so they are finalized first.
  for (sqlite3_stmt* st : {days, hours, services, dayKeys, monthKeys, yearKeys}) sqlite3_finalize(st);
  sqlite3_close(db);
  return 0;
}
