// Corners of the reader, on both stores written by the real writer: a key
// of 0 bytes whichever rows a period is read from, a day of 0 bytes thinned
// by retention, a group's partners in the period before, the partners
// beyond the top, the hosts a group counts and lists, stores of the
// schemas before host detail read for a group and a site, and a run that
// writes while one reader reads.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "net/host_groups.h"
#include "history/database_uri.h"
#include "history/history_fixture.h"
#include "history/history_writer.h"
#include "history_database.h"
#include "history_query/history_reader.h"
#include "history_query/host_query.h"
#include "history_query/iso_day.h"
#include "history_query/period_query.h"
#include "support/files.h"
#include "support/test_server.h"
#include "tool_run.h"

namespace {

using historytest::Backend;
using loom::DayHistory;
using loom::HostHistory;
using loom::KeyBytes;
using loom::TopEntry;

long dayOf(const std::string& iso) { return *loom::parseDay(iso); }

loom::DayRange range(const std::string& first, const std::string& last) {
  return {dayOf(first), dayOf(last)};
}

// A local host's day: it sent `sent` bytes to its partners and to others.
HostHistory host(std::string address, std::vector<KeyBytes> partners, double other = 0) {
  HostHistory h;
  h.host = std::move(address);
  h.partners = std::move(partners);
  h.otherPartners = other;
  h.sent = other;
  for (const auto& [partner, bytes] : h.partners) h.sent += bytes;
  h.hours[9] = h.sent;
  if (h.sent != 0) h.services = {{"https", h.sent}};
  return h;
}

// A day of these hosts, each a source address of its bytes.
DayHistory dayOfHosts(const std::string& date, std::vector<HostHistory> hosts) {
  DayHistory d;
  d.day = date;
  d.records = 3;
  for (const HostHistory& h : hosts) {
    d.keys[0].emplace_back(h.host, h.sent);
    d.bytes += h.sent;
  }
  if (d.bytes != 0) d.services = {{"https", d.bytes}};
  d.hosts = std::move(hosts);
  return d;
}

std::vector<DayHistory> daysFrom(const std::string& first, const std::string& last,
                                 const std::vector<KeyBytes>& sources) {
  std::vector<DayHistory> days;
  for (long d = dayOf(first); d <= dayOf(last); ++d) {
    days.push_back(historytest::day(loom::isoDay(d), sources));
  }
  return days;
}

class ReaderCorners : public historytest::OnBothBackends {
 protected:
  void SetUp() override {
    OnBothBackends::SetUp();
    if (IsSkipped()) return;
    path_ = newStore();
  }
  void write(std::vector<DayHistory> days, std::optional<int> keepDays = std::nullopt,
             const std::string& today = "") {
    loom::writeRunHistory(path_, historytest::makeRun("gw1", std::move(days), today), keepDays);
  }
  loom::PeriodFigures period(const loom::DayRange& r, std::optional<int> prefix = std::nullopt) {
    loom::HistoryReader reader(path_);
    return loom::queryPeriod(reader, {"gw1", r, loom::Step::Day, 10, std::nullopt, prefix});
  }
  loom::HostFigures group(const loom::DayRange& r, std::size_t top, const char* groups,
                          std::size_t g = 0) {
    loom::HistoryReader reader(path_);
    return loom::queryGroup(reader, {"gw1", r, loom::Step::Day, top},
                            *loom::HostGroups::parse(groups, nullptr), g);
  }
  std::string path_;
};

// Feb 1 to 21 of a month stored whole is read as the month less its
// other days; there a key of 0 bytes on the 2nd and of bytes on the 25th
// comes to 0 as a key of the 25th alone would. It is listed as it is for
// the 2nd and 3rd alone, which are read day by day.
TEST_P(ReaderCorners, AKeyOfNoBytesIsListedWhicheverRowsThePeriodIsReadFrom) {
  std::vector<DayHistory> days = daysFrom("2024-02-01", "2024-02-29", {{"10.0.0.1", 1000}});
  days[1].keys[0].emplace_back("10.9.9.9", 0);
  for (std::size_t d = 21; d < days.size(); ++d) days[d].keys[0].emplace_back("10.9.9.9", 700);
  // And one only outside the period, which stays out.
  days[25].keys[0].emplace_back("10.8.8.8", 300);
  write(days);
  const loom::PeriodFigures part = period(range("2024-02-01", "2024-02-21"));
  EXPECT_EQ(part.tables[0],
            (std::vector<TopEntry>{{"10.0.0.1", 21000, 0}, {"10.9.9.9", 0, 0}}));
  EXPECT_EQ(period(range("2024-02-02", "2024-02-03")).tables[0],
            (std::vector<TopEntry>{{"10.0.0.1", 2000, 1000}, {"10.9.9.9", 0, 0}}));
  // By network alike.
  const loom::PeriodFigures networks = period(range("2024-02-01", "2024-02-21"), 24);
  EXPECT_EQ(networks.tables[0],
            (std::vector<TopEntry>{{"10.0.0.0/24", 21000, 0}, {"10.9.9.0/24", 0, 0}}));
}

// A day of 0 bytes whose keys retention dropped is a thinned day as any
// other: a period that leaves it out does not read its month's sums,
// which still hold its keys.
TEST_P(ReaderCorners, AThinnedDayOfNoBytesStaysOutOfThePeriodsWithoutIt) {
  std::vector<DayHistory> days = daysFrom("2024-03-10", "2024-03-31", {{"10.0.0.1", 1000}});
  days.push_back(historytest::day("2024-03-03", {{"10.0.0.7", 0}}));
  // Retention from March 7 on: only the 3rd is thinned.
  write(days, 25, "2024-04-01");
  const loom::PeriodFigures part = period(range("2024-03-10", "2024-03-31"));
  EXPECT_EQ(part.tables[0], (std::vector<TopEntry>{{"10.0.0.1", 22000, 0}}));
  EXPECT_EQ(part.keylessDays, 0u);
  // The whole month has it, from its sums.
  EXPECT_EQ(period(range("2024-03-01", "2024-03-31")).tables[0],
            (std::vector<TopEntry>{{"10.0.0.1", 22000, 0}, {"10.0.0.7", 0, 0}}));
}

// A partner's bytes of the period before are its bytes with every host of
// the group then, also with a host that has no traffic in the period.
TEST_P(ReaderCorners, AGroupsPartnersBeforeCountHostsWithoutTrafficNow) {
  write({dayOfHosts("2024-03-08", {host("10.0.0.2", {{"192.0.2.1", 500}})}),
         dayOfHosts("2024-03-10", {host("10.0.0.1", {{"192.0.2.1", 100}})})});
  const loom::HostFigures lab = group(range("2024-03-10", "2024-03-11"), 10, "lab=10.0.0.0/24");
  EXPECT_EQ(lab.previousSent, 500);
  EXPECT_EQ(lab.partners, (std::vector<TopEntry>{{"192.0.2.1", 100, 500}}));
}

// The partners beyond --top are other partners, with those the days kept
// only in their sums: a host's partners and other partners are its whole
// traffic. A group counts and lists the same hosts: those with traffic.
TEST_P(ReaderCorners, PartnersAndOtherPartnersMakeTheWholeAndAGroupListsWhatItCounts) {
  write({dayOfHosts("2024-03-10",
                    {host("10.0.0.1", {{"192.0.2.1", 300}, {"192.0.2.2", 200}, {"192.0.2.3", 100}},
                          50),
                     host("10.0.0.3", {})})});
  const loom::DayRange r = range("2024-03-10", "2024-03-10");
  loom::HistoryReader reader(path_);
  const loom::HostFigures one = loom::queryHost(reader, {"gw1", r, loom::Step::Day, 1}, "10.0.0.1");
  EXPECT_EQ(one.partners, (std::vector<TopEntry>{{"192.0.2.1", 300, 0}}));
  EXPECT_EQ(one.otherPartners, 350);
  EXPECT_EQ(one.sent + one.received, 650);
  const loom::HostFigures lab = group(r, 2, "lab=10.0.0.0/24");
  EXPECT_EQ(lab.otherPartners, 150);
  EXPECT_EQ(lab.hosts, (std::vector<TopEntry>{{"10.0.0.1", 650, 0}}));
  EXPECT_EQ(lab.hostCount, 1u);
  const loom::HostGroups labOnly = *loom::HostGroups::parse("lab=10.0.0.0/24", nullptr);
  const loom::GroupsFigures all =
      loom::queryGroups(reader, {"gw1", r, loom::Step::Day, 10}, labOnly);
  EXPECT_EQ(all.groups[0].hosts, lab.hosts);
  EXPECT_EQ(all.groups[0].hostCount, 1u);

  // Every format says the same.
  const std::vector<std::string> args = {"--database", path_,          "--from", "2024-03-10",
                                         "--to",       "2024-03-10",   "--top",  "1",
                                         "--host",     "10.0.0.1"};
  const auto with = [&](const char* format) {
    std::vector<std::string> a = args;
    a.insert(a.end(), {"--format", format});
    historytooltest::ToolRun run = historytooltest::runTool(a);
    EXPECT_EQ(run.status, 0) << run.err.str();
    return run.out.str();
  };
  const nlohmann::json json = nlohmann::json::parse(with("json"));
  double listed = 0;
  for (const auto& p : json.at("partners")) listed += p.at("bytes").get<double>();
  EXPECT_EQ(listed + json.at("other_partners_bytes").get<double>(),
            json.at("total_bytes").get<double>());
  EXPECT_NE(with("text").find("Other partners: 350 Bytes"), std::string::npos);
  EXPECT_NE(with("csv").find(",350,"), std::string::npos);
}

// Stores of schema 1 and 2, read as they are: --group and --site report
// their days as days without detail, as --host and --groups do.
class OlderSchemas : public historytest::OnBothBackends {};

TEST_P(OlderSchemas, GroupAndSiteReportTheirDaysAsWithoutDetail) {
  loomtest::TempDir dir;
  for (const int version : {1, 2}) {
    SCOPED_TRACE("schema " + std::to_string(version));
    std::string store;
    std::string first = "2026-12-01", last = "2026-12-31";
    if (GetParam() == Backend::File) {
      store = dir.file("v" + std::to_string(version) + ".sqlite");
      loomtest::writeFile(store, loomtest::readFile(std::string(LOOM_HISTORY_FIXTURES) +
                                                    "/history-v" + std::to_string(version) +
                                                    ".sqlite"));
    } else {
      // What the release before left: the same rows without the later
      // tables and columns.
      store = newStore();
      loom::writeRunHistory(store,
                            historytest::makeRun("gw1", {historytest::makeDay("2026-12-10", 1),
                                                         historytest::makeDay("2026-12-12", 2)}),
                            std::nullopt);
      loomtest::serverRows(store,
                           "DROP FUNCTION loom_text, loom_day, loom_table CASCADE; "
                           "ALTER TABLE days DROP COLUMN host_detail; DROP TABLE day_hosts; "
                           "UPDATE meta SET value = '2' WHERE key = 'schema_version'");
      if (version == 1) {
        loomtest::serverRows(store,
                             "ALTER TABLE days DROP COLUMN thinned; DROP TABLE long_keys; "
                             "UPDATE meta SET value = '1' WHERE key = 'schema_version'");
      }
    }
    const std::vector<std::string> common = {"--database", store, "--router", "gw1",
                                             "--from",     first, "--to",     last};
    std::vector<std::string> args = common;
    args.insert(args.end(), {"--group", "ungrouped", "--format", "json"});
    historytooltest::ToolRun run = historytooltest::runTool(args);
    ASSERT_EQ(run.status, 0) << run.err.str();
    const nlohmann::json json = nlohmann::json::parse(run.out.str());
    EXPECT_EQ(json.at("host_count"), 0);
    EXPECT_GT(json.at("days_without_detail").get<int>(), 0);
    args = common;
    const std::string site = dir.file("site-" + std::to_string(version));
    args.insert(args.end(), {"--site", site});
    run = historytooltest::runTool(args);
    ASSERT_EQ(run.status, 0) << run.err.str();
    EXPECT_NE(loomtest::readFile(site + "/group-1.html").find("ungrouped"), std::string::npos);
  }
}

// --- One snapshot per reader ----------------------------------------------------------

// Whether a run holds the file to commit: SQLite then lets no new reader
// in (its pending lock), which a connection that does not wait sees.
bool aCommitWaits(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return false;
  }
  const int rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return (rc & 0xFF) == SQLITE_BUSY;
}

// A day with one local host and its partner.
DayHistory dayWithSent(double sent) {
  return dayOfHosts("2024-03-10", {host("10.0.0.1", {{"192.0.2.1", sent}})});
}

// A run replaces the day while a reader is between the documents of one
// invocation (a site's index page and a host's page): the reader reads all
// of them from one state. A file's run waits to commit until the reader is
// done; a server's commits at once, outside the reader's snapshot. The
// next reader sees the run's day.
TEST_P(ReaderCorners, ARunWritingWhileOneReaderReadsIsWhollyOutsideItsSnapshot) {
  write({dayWithSent(1000)});
  const loom::DayRange r = range("2024-03-10", "2024-03-10");
  const loom::PeriodQuery q{"gw1", r, loom::Step::Day, 10, std::nullopt, std::nullopt};
  const loom::HostQuery hq{"gw1", r, loom::Step::Day, 10};
  std::atomic<bool> done = false;
  std::string failure;
  // Joined after the reader is gone, however the reader's part ends.
  std::jthread writer;
  {
    loom::HistoryReader reader(path_);
    const loom::PeriodFigures index = loom::queryPeriod(reader, q);
    ASSERT_EQ(index.totalBytes, 1000);
    writer = std::jthread([&] {
      try {
        loom::writeRunHistory(path_, historytest::makeRun("gw1", {dayWithSent(4000)}),
                              std::nullopt, std::chrono::seconds(60));
      } catch (const std::exception& e) {
        failure = e.what();
      }
      done = true;
    });
    // On until the run has committed or waits to (a server's never waits).
    const bool file = !loom::isDatabaseUri(path_);
    while (!done && !(file && aCommitWaits(path_))) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const loom::PeriodFigures again = loom::queryPeriod(reader, q);
    EXPECT_EQ(again.totalBytes, 1000);
    EXPECT_EQ(again.tables[0], index.tables[0]);
    EXPECT_EQ(again.services, index.services);
    EXPECT_EQ(again.hours, index.hours);
    const loom::HostFigures page = loom::queryHost(reader, hq, "10.0.0.1");
    EXPECT_EQ(page.sent, 1000);
    EXPECT_EQ(page.partners, (std::vector<TopEntry>{{"192.0.2.1", 1000, 0}}));
  }
  writer.join();
  EXPECT_EQ(failure, "");
  loom::HistoryReader next(path_);
  EXPECT_EQ(loom::queryPeriod(next, q).totalBytes, 4000);
  EXPECT_EQ(loom::queryHost(next, hq, "10.0.0.1").sent, 4000);
}

INSTANTIATE_TEST_SUITE_P(Backends, ReaderCorners, testing::Values(Backend::File, Backend::Server),
                         historytest::backendName);
INSTANTIATE_TEST_SUITE_P(Backends, OlderSchemas, testing::Values(Backend::File, Backend::Server),
                         historytest::backendName);

}  // namespace
