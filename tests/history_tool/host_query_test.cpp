// The host detail of the history read back: one host's figures, a group's
// and every group's, over periods of several days written by several runs
// (a day replaced, a day run again with changed figures, old days thinned
// by retention), on both stores, compared with a plain model summed here
// from the days the runs handed in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "net/host_groups.h"
#include "history/history_fixture.h"
#include "history/history_rules.h"
#include "history/history_writer.h"
#include "history_query/history_reader.h"
#include "history_query/history_stop.h"
#include "history_query/host_query.h"
#include "history_query/iso_day.h"

namespace {

using historytest::Backend;
using loom::DayHistory;
using loom::HostHistory;
using loom::TopEntry;

// A local host and a partner longer than a stored text may be.
const std::string kLongHost = "host-" + std::string(1500, 'h');
const std::string kLongPartner = "partner-" + std::string(1400, 'p') + "-end";
// Besides those of the groups, a dozen ungrouped hosts: a group of a host
// or two is then read host by host, the ungrouped ones day by day.
const std::vector<std::string> kHosts = [] {
  std::vector<std::string> hosts = {"10.0.0.1", "10.0.0.2", "10.0.1.5", "10.0.2.7", kLongHost};
  for (int i = 1; i <= 12; ++i) hosts.push_back("10.0.3." + std::to_string(i));
  return hosts;
}();
const std::vector<std::string> kPartners = {"192.0.2.1",  "192.0.2.10", "192.0.2.2",
                                            "198.51.100.7", "203.0.113.9", kLongPartner};
const std::vector<std::string> kServices = {"http", "https", "ssh", "dns"};
constexpr const char* kGroups =
    "office=10.0.0.0/31, lab=10.0.0.0/24, servers=10.0.2.0:255.255.255.0";

std::uint32_t hashOf(const std::string& text) {
  std::uint32_t h = 2166136261u;
  for (const unsigned char c : text) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

// The hosts of a day of `router`: figures that follow from the day and the
// variant (another variant: the day's log changed). Whole hundreds, so
// that sums are exact and equal sums, which the key must order, come up.
std::vector<HostHistory> hostsOf(const std::string& router, const std::string& day, int variant) {
  std::vector<HostHistory> hosts;
  for (const std::string& name : kHosts) {
    std::uint32_t h = hashOf(router + day + name + std::to_string(variant));
    const auto pick = [&h](std::uint32_t n) {
      h = h * 1103515245u + 12345u;
      return (h >> 8) % n;
    };
    // Not every host every day.
    if (pick(5) == 0) continue;
    HostHistory host;
    host.host = name;
    for (const std::string& partner : kPartners) {
      if (pick(2) == 0) host.partners.emplace_back(partner, 100.0 * (1 + pick(6)));
    }
    host.otherPartners = 100.0 * pick(4);
    double total = host.otherPartners;
    for (const auto& [partner, bytes] : host.partners) total += bytes;
    if (total == 0) continue;
    host.sent = 100.0 * std::floor(total / 200);
    host.received = total - host.sent;
    host.hours[pick(24)] += host.sent;
    host.hours[pick(24)] += host.received;
    host.services.emplace_back(kServices[pick(4)], host.sent);
    host.services.emplace_back(kServices[pick(4)], host.received);
    std::sort(host.services.begin(), host.services.end());
    // Two entries of one service are one.
    if (host.services.size() == 2 && host.services[0].first == host.services[1].first) {
      host.services[0].second += host.services[1].second;
      host.services.pop_back();
    }
    hosts.push_back(std::move(host));
  }
  std::sort(hosts.begin(), hosts.end(),
            [](const auto& a, const auto& b) { return a.host < b.host; });
  return hosts;
}

DayHistory dayOf(const std::string& router, const std::string& day, int variant) {
  DayHistory d;
  d.day = day;
  d.records = 10;
  d.hosts = hostsOf(router, day, variant);
  for (const HostHistory& h : d.hosts) {
    d.bytes += h.sent;
    d.keys[0].emplace_back(h.host, h.sent);
  }
  std::sort(d.keys[0].begin(), d.keys[0].end());
  return d;
}

// --- The model: the stored days of a router, and what a period of them says ---

struct StoredDay {
  DayHistory figures;
  bool detail = true;
};
using StoredDays = std::map<long, StoredDay>;

struct Entry {
  double bytes = 0, previous = 0;
};

// The list of a period busiest first, equal bytes by text, cut to `top`.
std::vector<TopEntry> rankedModel(const std::map<std::string, Entry>& entries, std::size_t top) {
  std::vector<TopEntry> out;
  for (const auto& [key, e] : entries) out.push_back({key, e.bytes, e.previous});
  std::sort(out.begin(), out.end(), [](const TopEntry& a, const TopEntry& b) {
    return a.bytes != b.bytes ? a.bytes > b.bytes : a.key < b.key;
  });
  if (out.size() > top) out.resize(top);
  return out;
}

// The figures of the hosts `members` (full texts) summed over the range.
loom::HostFigures modelOf(const StoredDays& stored, const loom::HostQuery& q,
                          const std::set<std::string>& members, const std::string& name,
                          bool group) {
  loom::HostFigures f;
  f.name = name;
  f.router = q.router;
  f.range = q.range;
  f.previous = loom::previousRange(q.range);
  for (const loom::DayRange& s : loom::stepsOf(q.range, q.step)) f.steps.push_back({s, 0, 0});
  std::map<std::string, Entry> services, partners, hosts;
  for (const bool previous : {false, true}) {
    const loom::DayRange r = previous ? f.previous : f.range;
    for (auto it = stored.lower_bound(r.first); it != stored.end() && it->first <= r.last; ++it) {
      if (!previous) ++(it->second.detail ? f.detailDays : f.daysWithoutDetail);
      if (!it->second.detail) continue;
      for (const HostHistory& h : it->second.figures.hosts) {
        if (!members.contains(h.host)) continue;
        if (previous) {
          f.previousSent += h.sent;
          f.previousReceived += h.received;
          if (hosts.contains(h.host)) hosts[h.host].previous += h.sent + h.received;
          for (const auto& [key, bytes] : h.services) {
            if (services.contains(key)) services[key].previous += bytes;
          }
          for (const auto& [key, bytes] : h.partners) {
            if (partners.contains(key)) partners[key].previous += bytes;
          }
          continue;
        }
        f.sent += h.sent;
        f.received += h.received;
        for (loom::SentReceived& s : f.steps) {
          if (it->first >= s.days.first && it->first <= s.days.last) {
            s.sent += h.sent;
            s.received += h.received;
          }
        }
        for (std::size_t hour = 0; hour < 24; ++hour) f.hours[hour] += h.hours[hour];
        for (const auto& [key, bytes] : h.services) services[key].bytes += bytes;
        for (const auto& [key, bytes] : h.partners) partners[key].bytes += bytes;
        f.otherPartners += h.otherPartners;
        hosts[h.host].bytes += h.sent + h.received;
      }
    }
  }
  f.services = rankedModel(services, services.size());
  f.partners = rankedModel(partners, q.top);
  // The partners beyond the top are other partners.
  for (const auto& [key, e] : partners) f.otherPartners += e.bytes;
  for (const TopEntry& e : f.partners) f.otherPartners -= e.bytes;
  if (group) {
    // The hosts with traffic, counted and listed alike.
    std::erase_if(hosts, [](const auto& h) { return h.second.bytes == 0; });
    f.hosts = rankedModel(hosts, q.top);
    f.hostCount = hosts.size();
  }
  return f;
}

std::string stepsText(const std::vector<loom::SentReceived>& steps) {
  std::string text;
  for (const auto& s : steps) {
    text += " " + loom::isoDay(s.days.first) + ".." + loom::isoDay(s.days.last) + " " +
            std::to_string(s.sent) + "/" + std::to_string(s.received);
  }
  return text;
}

std::string listText(const std::vector<TopEntry>& list) {
  std::string text;
  for (const TopEntry& e : list) {
    text += " " + e.key.substr(0, 20) + "=" + std::to_string(e.bytes) + "(" +
            std::to_string(e.previousBytes) + ")";
  }
  return text;
}

// Field by field, so that a failure names the field; `lists`: also the
// hours, services and partners (queryGroups leaves them empty).
void expectFigures(const loom::HostFigures& got, const loom::HostFigures& want, bool lists) {
  EXPECT_EQ(got.name, want.name);
  EXPECT_EQ(got.router, want.router);
  EXPECT_EQ(got.range, want.range);
  EXPECT_EQ(got.previous, want.previous);
  EXPECT_EQ(got.sent, want.sent);
  EXPECT_EQ(got.received, want.received);
  EXPECT_EQ(got.previousSent, want.previousSent);
  EXPECT_EQ(got.previousReceived, want.previousReceived);
  EXPECT_EQ(got.detailDays, want.detailDays);
  EXPECT_EQ(got.daysWithoutDetail, want.daysWithoutDetail);
  EXPECT_EQ(stepsText(got.steps), stepsText(want.steps));
  EXPECT_EQ(listText(got.hosts), listText(want.hosts));
  EXPECT_EQ(got.hosts, want.hosts);
  EXPECT_EQ(got.hostCount, want.hostCount);
  if (!lists) {
    EXPECT_TRUE(got.services.empty() && got.partners.empty());
    return;
  }
  EXPECT_EQ(got.hours, want.hours);
  EXPECT_EQ(listText(got.services), listText(want.services));
  EXPECT_EQ(got.services, want.services);
  EXPECT_EQ(listText(got.partners), listText(want.partners));
  EXPECT_EQ(got.partners, want.partners);
  EXPECT_EQ(got.otherPartners, want.otherPartners);
}

long dayNumber(const std::string& iso) { return *loom::parseDay(iso); }

// --- The schedule ----------------------------------------------------------------

class HostQueries : public historytest::OnBothBackends {
 protected:
  // Writes the days first..last of `router` at `variant`, as one run; with
  // `keepDays`, on the run's date `today`.
  void write(const std::string& router, const std::string& first, const std::string& last,
             int variant, std::optional<int> keepDays = std::nullopt,
             const std::string& today = "") {
    std::vector<DayHistory> days;
    for (long d = dayNumber(first); d <= dayNumber(last); ++d) {
      days.push_back(dayOf(router, loom::isoDay(d), variant));
      stored_[router][d] = {days.back(), true};
    }
    loom::writeRunHistory(path_, historytest::makeRun(router, days, today), keepDays);
    if (keepDays) {
      const long cutoff = dayNumber(today) - *keepDays;
      for (auto& [r, days] : stored_) {
        for (auto& [d, s] : days) {
          if (d < cutoff) s.detail = false;
        }
      }
    }
  }

  void SetUp() override {
    OnBothBackends::SetUp();
    if (IsSkipped()) return;
    path_ = newStore();
    write("gw1", "2023-12-20", "2024-02-10", 1);
    write("gw2", "2024-01-01", "2024-01-31", 1);
    // A day run again with changed figures, some of its hosts gone.
    write("gw1", "2024-01-20", "2024-01-20", 2);
    // A later run for days that were stored: each replaced whole.
    write("gw1", "2024-02-05", "2024-02-10", 3);
    // Retention: the days before 2024-01-07 keep their totals only.
    write("gw1", "2024-02-11", "2024-02-11", 1, 35, "2024-02-11");
    std::string error;
    groups_ = *loom::HostGroups::parse(kGroups, &error);
  }

  // The full texts of the hosts in group `g` (groups_.groups().size():
  // the ungrouped) among those the days have.
  std::set<std::string> members(std::size_t g) const {
    std::set<std::string> in;
    for (const std::string& host : kHosts) {
      std::vector<std::size_t> of = groups_.groupsOf(host);
      if (of.empty()) of.push_back(groups_.groups().size());
      if (std::find(of.begin(), of.end(), g) != of.end()) in.insert(host);
    }
    return in;
  }

  std::string path_;
  std::map<std::string, StoredDays> stored_;
  loom::HostGroups groups_;
};

struct Period {
  const char* first;
  const char* last;
  loom::Step step;
  std::size_t top;
};
// A month by day, one across the year's end by week with a short top,
// one by month reaching before the first day and over the thinned ones, a
// span whose period before is thinned, and one with no stored day.
const Period kPeriods[] = {
    {"2024-01-01", "2024-01-31", loom::Step::Day, 10},
    {"2023-12-28", "2024-02-11", loom::Step::Week, 2},
    {"2023-11-15", "2024-02-20", loom::Step::Month, 4},
    {"2024-01-07", "2024-01-12", loom::Step::Day, 3},
    {"2022-03-01", "2022-03-31", loom::Step::Week, 10},
};

std::string periodName(const Period& p) { return std::string(p.first) + ".." + p.last; }

TEST_P(HostQueries, AHostReadsBackWhatItsStoredDaysSay) {
  loom::HistoryReader reader(path_);
  for (const Period& p : kPeriods) {
    for (const std::string router : {"gw1", "gw2"}) {
      const loom::HostQuery q{router, {dayNumber(p.first), dayNumber(p.last)}, p.step, p.top};
      for (const std::string& host : {kHosts[0], kHosts[1], kHosts[3], kLongHost,
                                      std::string("10.0.9.9")}) {
        SCOPED_TRACE(periodName(p) + " " + router + " " + host.substr(0, 12));
        expectFigures(loom::queryHost(reader, q, host),
                      modelOf(stored_[router], q, {host}, host, false), true);
      }
    }
  }
}

TEST_P(HostQueries, AGroupIsTheSumOfItsHostsAndAHostCountsInEachOfItsGroups) {
  loom::HistoryReader reader(path_);
  // 10.0.0.1 lies in office and lab; the long host and 10.0.1.5 in none.
  ASSERT_EQ(members(0), (std::set<std::string>{"10.0.0.1"}));
  ASSERT_EQ(members(1), (std::set<std::string>{"10.0.0.1", "10.0.0.2"}));
  ASSERT_EQ(members(2), (std::set<std::string>{"10.0.2.7"}));
  std::set<std::string> ungrouped = {"10.0.1.5", kLongHost};
  ungrouped.insert(kHosts.begin() + 5, kHosts.end());
  ASSERT_EQ(members(3), ungrouped);
  for (const Period& p : kPeriods) {
    const loom::HostQuery q{"gw1", {dayNumber(p.first), dayNumber(p.last)}, p.step, p.top};
    const loom::GroupsFigures all = loom::queryGroups(reader, q, groups_);
    EXPECT_EQ(all.range, q.range);
    EXPECT_EQ(all.previous, loom::previousRange(q.range));
    ASSERT_EQ(all.groups.size(), 4u);
    double sent = 0;
    for (std::size_t g = 0; g <= 3; ++g) {
      const std::string name = g < 3 ? groups_.groups()[g].name : std::string(loom::kUngrouped);
      SCOPED_TRACE(periodName(p) + " " + name);
      loom::HostFigures want = modelOf(stored_["gw1"], q, members(g), name, true);
      // Each group's hosts have no rows in other groups' sums.
      double hostsSent = 0;
      for (const std::string& host : members(g)) hostsSent += loom::queryHost(reader, q, host).sent;
      EXPECT_EQ(want.sent, hostsSent);
      expectFigures(loom::queryGroup(reader, q, groups_, g), want, true);
      EXPECT_EQ(all.groups[g].detailDays, want.detailDays);
      expectFigures(all.groups[g], want, false);
      sent += all.groups[g].sent;
    }
    // 10.0.0.1 twice: in office and in lab.
    EXPECT_EQ(sent, modelOf(stored_["gw1"], q, {kHosts.begin(), kHosts.end()}, "", false).sent +
                        modelOf(stored_["gw1"], q, {"10.0.0.1"}, "", false).sent);
  }
}

TEST_P(HostQueries, WithoutGroupsEveryHostIsUngrouped) {
  loom::HistoryReader reader(path_);
  const loom::HostGroups none;
  const loom::HostQuery q{"gw2", {dayNumber("2024-01-01"), dayNumber("2024-01-31")},
                          loom::Step::Week, 10};
  const loom::GroupsFigures all = loom::queryGroups(reader, q, none);
  ASSERT_EQ(all.groups.size(), 1u);
  const std::set<std::string> everyHost(kHosts.begin(), kHosts.end());
  expectFigures(all.groups[0],
                modelOf(stored_["gw2"], q, everyHost, std::string(loom::kUngrouped), true), false);
  expectFigures(loom::queryGroup(reader, q, none, 0),
                modelOf(stored_["gw2"], q, everyHost, std::string(loom::kUngrouped), true), true);
}

// Long texts are stored bounded and shown whole; the stored rows hold the
// bounded form.
TEST_P(HostQueries, LongHostsAndPartnersAreShownByTheirFullText) {
  const historytest::Content content = historytest::readContent(path_);
  std::size_t longHosts = 0;
  for (const auto& [id, row] : content.hosts) {
    const std::string& host = std::get<2>(id);
    EXPECT_LE(host.size(), loom::kLongestKey + 17);
    if (host == loom::boundedKey(kLongHost)) ++longHosts;
    for (const auto& [partner, bytes] : row.partners) EXPECT_LE(partner.size(), 1041u);
  }
  EXPECT_GT(longHosts, 0u);
  const auto longKeys = historytest::readLongKeys(path_);
  EXPECT_EQ(longKeys.at(loom::boundedKey(kLongHost)), kLongHost);
  EXPECT_EQ(longKeys.at(loom::boundedKey(kLongPartner)), kLongPartner);

  loom::HistoryReader reader(path_);
  const loom::HostQuery q{"gw1", {dayNumber("2024-01-01"), dayNumber("2024-01-31")},
                          loom::Step::Day, 10};
  const loom::HostFigures host = loom::queryHost(reader, q, kLongHost);
  EXPECT_GT(host.sent, 0);
  const loom::HostFigures ungrouped = loom::queryGroup(reader, q, groups_, 3);
  EXPECT_EQ(std::count_if(ungrouped.hosts.begin(), ungrouped.hosts.end(),
                          [](const TopEntry& e) { return e.key == kLongHost; }),
            1);
  const auto partner = [](const loom::HostFigures& f) {
    return std::count_if(f.partners.begin(), f.partners.end(),
                         [](const TopEntry& e) { return e.key == kLongPartner; });
  };
  EXPECT_EQ(partner(host), 1);
  EXPECT_EQ(partner(ungrouped), 1);
}

TEST_P(HostQueries, APeriodBeyondTheCalendarIsRefused) {
  loom::HistoryReader reader(path_);
  const loom::HostQuery q{"gw1", {dayNumber("2000-01-01"), dayNumber("2200-01-01")},
                          loom::Step::Day, 10};
  EXPECT_THROW(loom::queryHost(reader, q, kHosts[0]), loom::HistoryStop);
  EXPECT_THROW(loom::queryGroups(reader, q, groups_), loom::HistoryStop);
}

INSTANTIATE_TEST_SUITE_P(Backends, HostQueries, testing::Values(Backend::File, Backend::Server),
                         historytest::backendName);

}  // namespace
