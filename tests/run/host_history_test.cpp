// What a day of the history keeps of each local host: the HISTORY_PARTNERS
// busiest partners by name and the rest as one sum, so that the partners
// still add up to the host's bytes; and the stop of a malformed
// HOST_GROUPS.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "tables/day_detail.h"
#include "run/history_run.h"
#include "support/test_support.h"

namespace {

using loom::KeyBytes;
using loomtest::acctLine;
using loomtest::ConfiguredRun;

TEST(HostHistory, PartnersCutToTheBusiestKeepTheirTotal) {
  // Ascending by text, as the run hands them over.
  const std::vector<KeyBytes> partners = {
      {"10.0.0.1", 5}, {"10.0.0.2", 9}, {"10.0.0.3", 5}, {"10.0.0.4", 1}, {"10.0.0.5", 9}};
  struct Case {
    std::size_t keep;
    std::vector<KeyBytes> kept;
    double others;
  };
  const Case cases[] = {
      {0, {}, 29},
      {1, {{"10.0.0.2", 9}}, 20},
      {2, {{"10.0.0.2", 9}, {"10.0.0.5", 9}}, 11},
      // Equal bytes: the first by text stays.
      {3, {{"10.0.0.1", 5}, {"10.0.0.2", 9}, {"10.0.0.5", 9}}, 6},
      {4, {{"10.0.0.1", 5}, {"10.0.0.2", 9}, {"10.0.0.3", 5}, {"10.0.0.5", 9}}, 1},
      {5, partners, 0},
      {20, partners, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keep);
    loom::DayDetail::Host host;
    host.partners = partners;
    loom::cutPartners(host, c.keep);
    EXPECT_EQ(host.partners, c.kept);
    EXPECT_EQ(host.otherPartners, c.others);
  }
  loom::DayDetail::Host none;
  loom::cutPartners(none, 3);
  EXPECT_TRUE(none.partners.empty());
  EXPECT_EQ(none.otherPartners, 0);
}

// Whole runs: HISTORY_PARTNERS as the day's hosts get it, partners plus
// the others' sum always the host's bytes.
TEST(HostHistory, ADayKeepsHistoryPartnersOfEachHost) {
  std::string log;
  for (int i = 1; i <= 4; ++i) {
    log += acctLine("192.168.1.10:1025/3", "10.0.0." + std::to_string(i) + ":80/0",
                    std::to_string(100 * i), "0") + "\n";
  }
  log += acctLine("192.168.1.10:1025/3", "192.168.1.20:80/3", "7", "0") + "\n";
  struct Case {
    const char* setting;
    std::vector<std::string> kept;  // of 192.168.1.10
  };
  const Case cases[] = {
      {"", {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "192.168.1.20"}},
      {"HISTORY_PARTNERS = 2\n", {"10.0.0.3", "10.0.0.4"}},
      {"HISTORY_PARTNERS = 0\n", {}},
      {"HISTORY_PARTNERS = 1000\n", {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4",
                                       "192.168.1.20"}},
      {"HISTORY_PARTNERS = 0003\n", {"10.0.0.2", "10.0.0.3", "10.0.0.4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    ConfiguredRun run(
        std::string("NETS_TO_ACCOUNT = 192.168.1.0/24\nHOST_GROUPS = a=10.0.0.0/8\n") + c.setting,
        log);
    ASSERT_EQ(run.run(), 0) << run.r.err.str();
    const loom::RunHistory h = loom::runHistoryOf(*run.r.ctx);
    ASSERT_EQ(h.days.size(), 1u);
    const std::vector<loom::HostHistory>& hosts = h.days[0].hosts;
    ASSERT_EQ(hosts.size(), 2u);
    EXPECT_EQ(hosts[0].host, "192.168.1.10");
    EXPECT_EQ(hosts[1].host, "192.168.1.20");
    std::vector<std::string> kept;
    for (const KeyBytes& p : hosts[0].partners) kept.push_back(p.first);
    EXPECT_EQ(kept, c.kept);
    for (const loom::HostHistory& host : hosts) {
      const double partners = std::accumulate(
          host.partners.begin(), host.partners.end(), 0.0,
          [](double sum, const KeyBytes& p) { return sum + p.second; });
      EXPECT_EQ(partners + host.otherPartners, host.sent + host.received) << host.host;
    }
    EXPECT_EQ(hosts[0].sent, 1007);
    EXPECT_EQ(hosts[1].received, 7);
  }
}

// The partners are cut while they are still sums on ids, also over slices
// of the log read side by side and after literal additions: the very cut of
// the whole list of every host and day.
TEST(HostHistory, PartnersCutOnIdsAsTheWholeList) {
  std::string once;
  for (const char* day : {"13", "14"}) {
    for (int i = 1; i <= 12; ++i) {
      once += acctLine("192.168.1.10:1025/3", "10.0.0." + std::to_string(i) + ":80/0",
                       std::to_string((i % 4) * 100 + 1), "0", "gw1",
                       std::string(day) + ".01.1999", std::string("Jan ") + day + " 10:00:00") + "\n";
    }
    once += acctLine("192.168.1.20:1025/3", "192.168.1.10:80/3", "250", "51", "gw1",
                     std::string(day) + ".01.1999", std::string("Jan ") + day + " 11:00:00") + "\n";
  }
  std::string big;
  for (int i = 0; i < 40; ++i) big += once;
  const std::string literal = acctLine("192.168.1.10:1025/SUMME", "10.0.0.3:53/0", "7", "0",
                                       "gw1", "13.01.1999", "Jan 13 12:00:00") + "\n";
  const auto hostsOf = [](const std::string& log, unsigned slices, const std::string& keep) {
    ConfiguredRun run("NETS_TO_ACCOUNT = 192.168.1.0/24\nHOST_GROUPS = a=10.0.0.0/8\n"
                      "HISTORY_PARTNERS = " + keep + "\n", log);
    run.r.prepare = [slices](loom::RunContext& c) { loomtest::readLogsIn(c, slices); };
    EXPECT_EQ(run.run(), 0) << run.r.err.str();
    std::vector<loom::HostHistory> hosts;
    for (loom::DayHistory& d : loom::runHistoryOf(*run.r.ctx).days) {
      for (loom::HostHistory& h : d.hosts) hosts.push_back(std::move(h));
    }
    return hosts;
  };
  for (const std::string& log : {big, big + literal + big}) {
    const std::vector<loom::HostHistory> all = hostsOf(log, 0, "1000");
    ASSERT_EQ(all.size(), 4u);
    for (unsigned slices : {0u, 2u, 3u}) {
      for (std::size_t keep : {0u, 1u, 3u, 5u, 13u}) {
        SCOPED_TRACE(std::to_string(slices) + " slices, keep " + std::to_string(keep));
        const std::vector<loom::HostHistory> cut = hostsOf(log, slices, std::to_string(keep));
        ASSERT_EQ(cut.size(), all.size());
        for (std::size_t i = 0; i < all.size(); ++i) {
          loom::DayDetail::Host expected;
          expected.partners = all[i].partners;
          loom::cutPartners(expected, keep);
          EXPECT_EQ(cut[i].host, all[i].host);
          EXPECT_EQ(cut[i].partners, expected.partners) << all[i].host;
          EXPECT_EQ(cut[i].otherPartners, expected.otherPartners) << all[i].host;
        }
      }
    }
  }
}

// A malformed HOST_GROUPS stops the run before the log is read, like a
// malformed account network: the entry on standard output, the message on
// standard error and in the run log.
TEST(HostHistory, MalformedHostGroupsStopTheRun) {
  struct Case {
    const char* value;
    const char* detail;
  };
  const Case cases[] = {
      {"lan", "HOST_GROUPS: \"lan\": not NAME=NETWORK\n"},
      {"lan=192.168.1.0/24, ungrouped=10.0.0.0/8",
       "HOST_GROUPS: \"ungrouped=10.0.0.0/8\": \"ungrouped\" names the addresses in no group\n"},
      {"lan=192.168.1.0/40",
       "HOST_GROUPS: \"lan=192.168.1.0/40\": not a network (a.b.c.d/len or a.b.c.d:m.m.m.m)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ConfiguredRun run(std::string("NETS_TO_ACCOUNT = 192.168.1.0/24\nHOST_GROUPS = ") + c.value +
                          "\n",
                      loomtest::kExampleLine + "\n");
    EXPECT_EQ(run.run(), 255);
    EXPECT_EQ(run.r.out.str(), c.detail);
    EXPECT_EQ(run.r.err.str(), "Error: Incorrect syntax/value for HOST_GROUPS. Exiting.\n");
    EXPECT_EQ(loomtest::lastRunLogLine(run.r.runLog()),
              "Error: Incorrect syntax/value for HOST_GROUPS. Exiting.\n");
    EXPECT_EQ(run.counters().anzahlacctzeilen, 0u);
    EXPECT_FALSE(loomtest::fileExists(run.textReport));
  }
}

// HISTORY_PARTNERS that is no whole decimal number from 0 to 1000 stops
// the run before the log is read, as a malformed HOST_GROUPS does, with or
// without a database to keep.
TEST(HostHistory, HistoryPartnersOutOfRangeStopTheRun) {
  const char* const values[] = {"abc", "-1", "0x10", "1.5", "2000", "1000000", "+5",
                                "1e3", "20 partners", "1001"};
  for (const char* value : values) {
    // The database's directory is missing: a run that went on would fail
    // to write it, and leave nothing anywhere.
    for (const std::string database : {"", "HISTORY_DATABASE = /nonexistent/loom/h.db\n"}) {
      SCOPED_TRACE(std::string(value) + " " + database);
      ConfiguredRun run(std::string("NETS_TO_ACCOUNT = 192.168.1.0/24\nHISTORY_PARTNERS = ") +
                            value + "\n" + database,
                        loomtest::kExampleLine + "\n");
      EXPECT_EQ(run.run(), 255);
      EXPECT_EQ(run.r.out.str(), std::string("HISTORY_PARTNERS: \"") + value +
                                     "\": not a whole number from 0 to 1000\n");
      EXPECT_EQ(run.r.err.str(), "Error: Incorrect syntax/value for HISTORY_PARTNERS. Exiting.\n");
      EXPECT_EQ(loomtest::lastRunLogLine(run.r.runLog()),
                "Error: Incorrect syntax/value for HISTORY_PARTNERS. Exiting.\n");
      EXPECT_EQ(run.counters().anzahlacctzeilen, 0u);
      EXPECT_FALSE(loomtest::fileExists(run.textReport));
    }
  }
}

}  // namespace
