#pragma once
// A history written by runs with host detail, for the host, group, prefix
// and site tests: router gw1 with local hosts in 192.168.1.0/24, groups
// office=192.168.1.0/25 and lab=192.168.1.64/26 (192.168.1.70 is in both),
// January 2024 and, for the period before, December 2023. The days are
// made from single flows the way a run sums them.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "history/history_writer.h"
#include "support/test_support.h"
#include "tool_run.h"

namespace campustest {

struct Flow {
  std::string from;
  std::string to;
  std::string service;
  int hour = 0;
  double bytes = 0;
};

inline bool isLocal(const std::string& address) { return address.starts_with("192.168.1."); }

// The day of `flows`; each host keeps its `partners` busiest partners by
// name and the others as one sum.
inline loom::DayHistory dayOf(const std::string& date, const std::vector<Flow>& flows,
                              std::size_t partners = 1000) {
  loom::DayHistory d;
  d.day = date;
  std::array<std::map<std::string, double>, 4> keys;
  std::map<std::string, double> services;
  std::map<std::string, loom::HostHistory> hosts;
  std::map<std::string, std::map<std::string, double>> partnerBytes;
  std::map<std::string, std::map<std::string, double>> hostServices;
  for (const Flow& f : flows) {
    d.bytes += f.bytes;
    ++d.records;
    d.hours[static_cast<std::size_t>(f.hour)] += f.bytes;
    services[f.service] += f.bytes;
    keys[0][f.from] += f.bytes;
    keys[1][f.to] += f.bytes;
    keys[2]["1"] += f.bytes;
    keys[3]["2"] += f.bytes;
    for (const auto& [host, partner, sent] :
         {std::tuple{f.from, f.to, true}, std::tuple{f.to, f.from, false}}) {
      if (!isLocal(host)) continue;
      loom::HostHistory& h = hosts[host];
      h.host = host;
      (sent ? h.sent : h.received) += f.bytes;
      h.hours[static_cast<std::size_t>(f.hour)] += f.bytes;
      hostServices[host][f.service] += f.bytes;
      partnerBytes[host][partner] += f.bytes;
    }
  }
  for (std::size_t t = 0; t < 4; ++t) d.keys[t].assign(keys[t].begin(), keys[t].end());
  d.services.assign(services.begin(), services.end());
  for (auto& [address, h] : hosts) {
    h.services.assign(hostServices[address].begin(), hostServices[address].end());
    std::vector<loom::KeyBytes> ranked(partnerBytes[address].begin(), partnerBytes[address].end());
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
      return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    for (std::size_t i = 0; i < ranked.size(); ++i) {
      if (i < partners) {
        h.partners.push_back(ranked[i]);
      } else {
        h.otherPartners += ranked[i].second;
      }
    }
    std::sort(h.partners.begin(), h.partners.end());
    d.hosts.push_back(h);
  }
  return d;
}

inline loom::RunHistory runOf(const std::string& router, std::vector<loom::DayHistory> days) {
  loom::RunHistory run;
  run.router = router;
  run.today = days.back().day;
  run.started = run.today + "T03:00:00+01:00";
  run.logs = {"/var/log/router.log"};
  run.level = "LONG";
  for (const auto& d : days) run.matched += d.records;
  run.analyzed = run.matched;
  run.days = std::move(days);
  return run;
}

using historytooltest::runTool;
using historytooltest::ToolRun;

// January 2024: 192.168.1.10 sends 3600 and receives 1200 bytes (partners
// 10.1.1.1 4000, 10.3.3.3 600, and 200 from 192.168.1.200 kept only in
// the sum of other partners); 192.168.1.70 sends 4500; 192.168.1.200 sends
// 200. December 2023: 192.168.1.10 sends 700, 192.168.1.70 receives 300.
struct Campus {
  explicit Campus(const std::string& groups = "office=192.168.1.0/25, lab=192.168.1.64/26")
      : db(dir.file("history.db")), config(dir.file("loom.conf")) {
    loomtest::writeFile(config, "HISTORY_DATABASE = " + db + "\nBRICK_NAME = gw1\nHOST_GROUPS = " +
                                    groups + "\n");
    write({dayOf("2023-12-24", {{"192.168.1.10", "10.1.1.1", "443", 10, 700},
                                {"10.2.2.2", "192.168.1.70", "53", 10, 300}})});
    write({dayOf("2024-01-02",
                 {{"192.168.1.10", "10.1.1.1", "443", 9, 3000},
                  {"10.1.1.1", "192.168.1.10", "443", 9, 1000},
                  {"192.168.1.70", "10.2.2.2", "53", 14, 500},
                  {"192.168.1.200", "192.168.1.10", "22", 14, 200}},
                 1),
           dayOf("2024-01-20", {{"192.168.1.70", "10.1.1.1", "443", 23, 4000},
                                {"192.168.1.10", "10.3.3.3", "80", 23, 600}})});
  }
  // A run of `days`, its date the last of them, with HISTORY_KEEP_DAYS.
  void write(std::vector<loom::DayHistory> days, std::optional<int> keepDays = std::nullopt) {
    loom::writeRunHistory(db, runOf("gw1", std::move(days)), keepDays);
  }
  // -c CONFIG, January, then `more`.
  std::vector<std::string> args(std::vector<std::string> more) const {
    std::vector<std::string> a{"-c", config, "--from", "2024-01-01", "--to", "2024-01-31"};
    a.insert(a.end(), more.begin(), more.end());
    return a;
  }
  loomtest::TempDir dir;
  std::string db;
  std::string config;
};

}  // namespace campustest
