// The figures of the local hosts per date must say what the LONG tables of
// the same date say: a host's partner has the bytes of its accS cell plus
// its accD cell, its sent and received bytes those of its two "SUMME"
// cells, and its services and hours sum to the same. This holds on every
// way a log is read: in order, in slices side by side, and once a key text
// made the tables add literally.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using loomtest::acctLine;
using loomtest::ConfiguredRun;

// Three account networks, the second inside the first: a record of its
// addresses is added twice.
constexpr const char* kConfig =
    "NETS_TO_ACCOUNT = 192.168.1.0/24, 192.168.1.0/25, 10.5.0.0/16\n"
    "BRICK_NAME = gw1\nOUTPUT_FORMAT = TEXT\n";
// Groups only make the run keep the hosts; which they are does not matter.
constexpr const char* kGroups = "HOST_GROUPS = lan=192.168.1.0/24\n";

std::string line(const std::string& src, const std::string& dest, const std::string& b1,
                 const std::string& b2, const std::string& date, const std::string& stamp) {
  return acctLine(src, dest, b1, b2, "gw1", date, stamp) + "\n";
}

// Two dates; traffic out, in, between local hosts of one network and of
// two, a host talking to itself, an address written unusually (it is the
// local 192.168.1.7 to the filters, a key of its own to the tables), and a
// record of no account network. `middle` goes between the two dates.
std::string hostLog(const std::string& middle = "") {
  return line("192.168.1.10:1025/3", "8.8.8.8:53/0", "100", "200", "13.01.1999",
              "Jan 13 09:10:00") +
         line("8.8.4.4:443/0", "192.168.1.200:40000/3", "1000", "24", "13.01.1999",
              "Jan 13 23:59:59") +
         line("192.168.1.200:5000/3", "10.5.1.1:22/4", "7", "3", "13.01.1999",
              "Jan 13 10:00:00") +
         line("192.168.1.10:1025/3", "192.168.1.200:80/3", "50", "50", "13.01.1999",
              "Jan 13 10:30:00") +
         line("192.168.001.7:1111/3", "8.8.8.8:80/0", "11", "0", "13.01.1999",
              "Jan 13 11:00:00") +
         line("9.9.9.9:80/0", "9.9.9.8:80/0", "5", "5", "13.01.1999", "Jan 13 11:00:00") +
         middle +
         line("10.5.1.1:22/4", "192.168.1.10:1025/3", "5", "5", "14.01.1999",
              "Jan 14 00:00:01") +
         line("192.168.1.10:1025/3", "8.8.8.8:53/0", "80", "20", "14.01.1999",
              "Jan 14 12:00:00") +
         line("192.168.1.10:7/3", "192.168.1.10:7/3", "4", "4", "14.01.1999",
              "Jan 14 12:59:59");
}

// An interface "SUMME" makes every later record add literally.
const std::string kLiteralLine = line("192.168.1.10:1025/SUMME", "8.8.8.8:53/0", "1", "1",
                                      "13.01.1999", "Jan 13 12:00:00");

const std::map<std::string, std::set<std::string>> kLocalHosts = {
    {"13.01.1999", {"10.5.1.1", "192.168.001.7", "192.168.1.10", "192.168.1.200"}},
    {"14.01.1999", {"10.5.1.1", "192.168.1.10"}}};

std::string number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// A date's hosts as text, every figure in full.
std::string dump(const std::vector<loom::DayDetail::Host>& hosts) {
  std::string out;
  for (const loom::DayDetail::Host& h : hosts) {
    out += h.host + " sent " + number(h.sent) + " received " + number(h.received) + "\n hours";
    for (double v : h.hours) out += " " + number(v);
    out += "\n services";
    for (const auto& [k, v] : h.services) out += " " + k + "=" + number(v);
    out += "\n partners";
    for (const auto& [k, v] : h.partners) out += " " + k + "=" + number(v);
    out += "\n";
  }
  return out;
}

std::map<std::string, std::string> dumpByDate(const loom::DayDetail& detail) {
  std::map<std::string, std::string> out;
  for (const auto& day : detail.days()) out[day->date] = dump(day->hosts);
  return out;
}

struct HostRun {
  HostRun(const std::string& log, unsigned slices, const std::vector<std::string>& args = {})
      : run(std::string(kConfig) + kGroups, log, args) {
    run.r.prepare = [slices](loom::RunContext& c) { loomtest::readLogsIn(c, slices); };
    status = run.run();
  }
  const loom::DayDetail& detail() const { return run.tables().detail; }
  ConfiguredRun run;
  int status;
};

const loom::DayDetail::Day* dayOf(const loom::DayDetail& detail, const std::string& date) {
  for (const auto& day : detail.days()) {
    if (day->date == date) return day.get();
  }
  return nullptr;
}

// Each date's hosts against a LONG run over that date alone.
void expectTheTablesOfEachDate(const std::string& log, const loom::DayDetail& detail) {
  for (const auto& [date, locals] : kLocalHosts) {
    SCOPED_TRACE(date);
    ConfiguredRun longRun(kConfig, log, {"-l", "LONG", "-d", date});
    ASSERT_EQ(longRun.run(), 0) << longRun.r.err.str();
    const loom::TrafficTable& accS = longRun.tables().accS;
    const loom::TrafficTable& accD = longRun.tables().accD;
    const loom::DayDetail::Day* day = dayOf(detail, date);
    ASSERT_NE(day, nullptr);

    std::set<std::string> keys;
    for (const loom::TrafficTable* t : {&accS, &accD}) {
      for (std::string_view key : t->rowKeys()) {
        if (locals.count(std::string(key))) keys.insert(std::string(key));
      }
    }
    EXPECT_EQ(keys, locals);
    std::vector<std::string> hosts;
    for (const loom::DayDetail::Host& h : day->hosts) hosts.push_back(h.host);
    EXPECT_EQ(hosts, std::vector<std::string>(locals.begin(), locals.end()));

    for (const loom::DayDetail::Host& h : day->hosts) {
      SCOPED_TRACE(h.host);
      const double total =
          accS.get(h.host, loom::SUMME).value_or(0) + accD.get(h.host, loom::SUMME).value_or(0);
      EXPECT_EQ(h.sent + h.received, total);
      double services = 0;
      for (const auto& s : h.services) services += s.second;
      EXPECT_EQ(services, total);
      EXPECT_EQ(std::accumulate(h.hours.begin(), h.hours.end(), 0.0), total);
      EXPECT_TRUE(std::is_sorted(h.services.begin(), h.services.end()));

      std::map<std::string, double> partners;
      for (const loom::TrafficTable* t : {&accS, &accD}) {
        if (const loom::TrafficRow* row = t->findRow(h.host)) {
          for (const loom::TrafficCell& c : row->cells()) {
            if (c.key != loom::SUMME) partners[std::string(c.key)] = 0;
          }
        }
      }
      for (auto& [p, bytes] : partners) {
        bytes = accS.get(h.host, p).value_or(0) + accD.get(h.host, p).value_or(0);
      }
      EXPECT_EQ(h.partners, loom::DayDetail::SortedSums(partners.begin(), partners.end()));
    }
  }
}

TEST(HostDetail, EachDateSaysWhatItsLongTablesSay) {
  struct Case {
    const char* what;
    std::string log;
  };
  for (const Case& c : {Case{"ids", hostLog()}, Case{"literal", hostLog(kLiteralLine)}}) {
    for (unsigned slices : {0u, 2u}) {
      SCOPED_TRACE(std::string(c.what) + ", slices " + std::to_string(slices));
      const HostRun run(c.log, slices);
      ASSERT_EQ(run.status, 0) << run.run.r.err.str();
      expectTheTablesOfEachDate(c.log, run.detail());
    }
  }
}

// Sent is the bytes of the additions with the host as the record's source,
// received as its destination; a record of two overlapping networks counts
// twice, and a host talking to itself both ways.
TEST(HostDetail, SentAndReceivedFollowTheRecordsDirection) {
  const HostRun run(hostLog(), 0);
  ASSERT_EQ(run.status, 0);
  std::map<std::string, std::string> got;
  for (const auto& day : run.detail().days()) {
    for (const loom::DayDetail::Host& h : day->hosts) {
      got[day->date + " " + h.host] = number(h.sent) + "/" + number(h.received);
    }
  }
  EXPECT_EQ(got, (std::map<std::string, std::string>{{"13.01.1999 10.5.1.1", "0/20"},
                                                     {"13.01.1999 192.168.001.7", "22/0"},
                                                     {"13.01.1999 192.168.1.10", "800/0"},
                                                     {"13.01.1999 192.168.1.200", "20/1224"},
                                                     {"14.01.1999 10.5.1.1", "30/0"},
                                                     {"14.01.1999 192.168.1.10", "216/46"}}));
  const loom::DayDetail::Day* day = dayOf(run.detail(), "13.01.1999");
  ASSERT_NE(day, nullptr);
  const loom::DayDetail::Host& h = day->hosts.back();  // 192.168.1.200
  std::array<double, 24> hours{};
  hours[10] = 20 + 200;
  hours[23] = 1024;
  EXPECT_EQ(h.hours, hours);
}

// Slices side by side give the very figures of a read in order, also when
// the sums of a slice cannot be taken and the rest is read again in order.
TEST(HostDetail, SlicesGiveTheFiguresOfAReadInOrder) {
  std::string big;
  for (int i = 0; i < 40; ++i) big += hostLog();
  for (const std::string& log : {big, big + kLiteralLine + big}) {
    const HostRun inOrder(log, 0);
    ASSERT_EQ(inOrder.status, 0);
    EXPECT_FALSE(inOrder.run.r.ctx->accounting.readInSlices);
    for (unsigned slices : {2u, 3u, 5u}) {
      SCOPED_TRACE(slices);
      const HostRun sliced(log, slices);
      ASSERT_EQ(sliced.status, 0);
      EXPECT_EQ(sliced.run.r.ctx->accounting.readInSlices, log == big);
      EXPECT_EQ(dumpByDate(sliced.detail()), dumpByDate(inOrder.detail()));
    }
  }
}

// Byte counts with fractions give sums that depend on their order: a
// partner is still its accS cell plus its accD cell to the bit, not the
// sum of its additions as they came.
TEST(HostDetail, APartnerIsItsTwoCellsToTheBit) {
  std::string log;
  bool there = false;  // the lines go there and back in turn
  for (const char* bytes : {"0.1", "0.7", "0.2", "0.3"}) {
    there = !there;
    log += acctLine(there ? "192.168.1.10:1025/3" : "192.168.1.20:80/3",
                    there ? "192.168.1.20:80/3" : "192.168.1.10:1025/3", bytes, "0") +
           "\n";
  }
  ConfiguredRun run(std::string(kConfig) + kGroups, log, {"-l", "LONG"});
  ASSERT_EQ(run.run(), 0);
  const loom::TrafficTables& t = run.tables();
  ASSERT_EQ(t.detail.days().size(), 1u);
  for (const loom::DayDetail::Host& h : t.detail.days()[0]->hosts) {
    SCOPED_TRACE(h.host);
    const std::string partner = h.host == "192.168.1.10" ? "192.168.1.20" : "192.168.1.10";
    EXPECT_EQ(h.partners,
              loom::DayDetail::SortedSums({{partner, *t.accS.get(h.host, partner) +
                                                         *t.accD.get(h.host, partner)}}));
  }
}

// Without HOST_GROUPS and the history nothing is kept.
TEST(HostDetail, KeptOnlyWhenAskedFor) {
  ConfiguredRun run(kConfig, hostLog(), {"-l", "LONG"});
  ASSERT_EQ(run.run(), 0);
  EXPECT_TRUE(run.tables().detail.empty());
}

}  // namespace
