// What a run must hold to be stored: a byte figure that is no number
// anywhere in it stops the write before the database is opened.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "history/database_uri.h"
#include "history/history_error.h"
#include "history/history_rules.h"
#include "history/history_writer.h"
#include "history_fixture.h"
#include "support/files.h"

namespace {

using historytest::makeDay;
using historytest::makeRun;
using loom::RunHistory;

TEST(HistoryRules, AByteFigureThatIsNoNumberIsNotStored) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* where;
    std::function<void(RunHistory&)> spoil;
  };
  const Case cases[] = {
      {"undated bytes", [&](RunHistory& r) { r.undatedBytes = nan; }},
      {"a day's bytes", [&](RunHistory& r) { r.days[1].bytes = nan; }},
      {"an hour", [&](RunHistory& r) { r.days[0].hours[23] = nan; }},
      {"a service", [&](RunHistory& r) { r.days[0].services.back().second = nan; }},
      {"a key", [&](RunHistory& r) { r.days[1].keys[3].back().second = nan; }},
      {"a host's sent", [&](RunHistory& r) { r.days[0].hosts[0].sent = nan; }},
      {"a host's others", [&](RunHistory& r) { r.days[0].hosts[0].otherPartners = nan; }},
      {"a host's hour", [&](RunHistory& r) { r.days[0].hosts[0].hours[3] = nan; }},
      {"a host's service", [&](RunHistory& r) { r.days[0].hosts[0].services[0].second = nan; }},
      {"a host's partner", [&](RunHistory& r) { r.days[0].hosts[0].partners[0].second = nan; }},
  };
  RunHistory clean = makeRun("gw1", {makeDay("2025-01-14", 1), makeDay("2025-01-15", 2)});
  EXPECT_FALSE(loom::holdsNoNumber(clean));
  // An infinite sum is a number the stores hold.
  clean.days[0].bytes = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(loom::holdsNoNumber(clean));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    RunHistory run = clean;
    c.spoil(run);
    EXPECT_TRUE(loom::holdsNoNumber(run));
    loomtest::TempDir dir;
    const std::string path = dir.file("history.db");
    try {
      loom::writeRunHistory(path, run, std::nullopt);
      ADD_FAILURE() << "written";
    } catch (const loom::HistoryError& e) {
      EXPECT_EQ(e.message, "history database " + loom::shownDatabaseName(path) +
                               ": a byte sum of the run is not a number (byte fields past the "
                               "range of a double)");
    }
    EXPECT_FALSE(loomtest::fileExists(path));
  }
}

}  // namespace

// The hash of a bounded key is stored: every build must give the same one
// (64-bit FNV-1a over the whole key's bytes, high bytes included), or the
// keys of an existing database no longer match the ones a run brings.
TEST(HistoryRules, ABoundedKeyKeepsTheHashStoredDatabasesHold) {
  const std::string key = std::string(1500, 'k') + "\xff\x80";
  EXPECT_EQ(loom::boundedKey(key), std::string(loom::kLongestKey, 'k') + "#74dc22d84913d68e");
}
