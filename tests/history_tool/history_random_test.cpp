// Schedules of runs against both stores, random ones from fixed seeds and a
// few written out: month runs, single days run again with the same or with
// changed figures, several routers, retention that thins the older days,
// thinned days brought again (all of their month or only some), and days
// with records but no bytes and no keys. After every run the write's
// outcome, and after each schedule the period figures of whole months,
// whole years, ranges across a year's end, parts of months, single days and
// ranges without a stored day, are compared with a plain model of what the
// history must hold, kept here day by day with a calendar of its own; so
// are the figures of some local hosts and of host groups over them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "history/history_fixture.h"
#include "history/history_writer.h"
#include "net/host_groups.h"
#include "history_query/history_reader.h"
#include "history_query/history_stop.h"
#include "history_query/host_query.h"
#include "history_query/iso_day.h"
#include "history_query/period_query.h"

namespace {

using historytest::Backend;

// --- The model's calendar: std::chrono's, day 0 = 1970-01-01 ---------------

namespace chr = std::chrono;

long dayNumber(const std::string& iso) {
  const chr::year_month_day ymd{chr::year{std::stoi(iso.substr(0, 4))},
                                chr::month{static_cast<unsigned>(std::stoi(iso.substr(5, 2)))},
                                chr::day{static_cast<unsigned>(std::stoi(iso.substr(8, 2)))}};
  return chr::sys_days{ymd}.time_since_epoch().count();
}

std::string isoOf(long n) {
  const chr::year_month_day ymd{chr::sys_days{chr::days{n}}};
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return text;
}

long lastOfMonth(long n) {
  const chr::year_month_day ymd{chr::sys_days{chr::days{n}}};
  return chr::sys_days{ymd.year() / ymd.month() / chr::last}.time_since_epoch().count();
}

long firstOfMonth(long n) {
  const chr::year_month_day ymd{chr::sys_days{chr::days{n}}};
  return chr::sys_days{ymd.year() / ymd.month() / 1}.time_since_epoch().count();
}

// 0 = Monday .. 6 = Sunday.
long isoWeekday(long n) {
  return static_cast<long>(chr::weekday{chr::sys_days{chr::days{n}}}.iso_encoding()) - 1;
}

std::string num(double v) {
  char text[48];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// --- The figures of a day ------------------------------------------------------

constexpr std::size_t kTables = 4;
// A day with records but no bytes: no keys, no hours, no services.
constexpr int kNoKeys = 0;

// Keys that meet across days and routers: addresses whose text and byte
// orders differ, upper and lower case, a key beyond ASCII.
const std::array<std::vector<std::string>, kTables> kKeyPool = {{
    {"10.0.0.2", "10.0.0.10", "10.0.0.9", "192.168.7.3", "172.16.0.1", "2001:db8::1"},
    {"10.9.0.1", "10.9.0.10", "a.example", "B.example", "z.example", "\xc3\xa9.example"},
    {"80", "443", "8080", "25", "5353", "9"},
    {"eth0", "Eth0", "ppp9", "ppp10", "gw-if0", "gw-if1"},
}};
const std::vector<std::string> kServicePool = {"http", "https", "ssh", "dns", "smtp"};

std::uint32_t figureSeed(const std::string& router, const std::string& day, int variant) {
  std::uint32_t h = 2166136261u;
  for (const unsigned char c : router + "|" + day + "|" + std::to_string(variant)) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

// The figures a run has for `day` of `router`: the same variant gives the
// same figures (the same logs read again), another one changed figures.
// Bytes are whole hundreds, so that sums are exact in any order and equal
// sums, which the order of the entries must break by key, are common.
loom::DayHistory figuresOf(const std::string& router, const std::string& day, int variant) {
  loom::DayHistory d;
  d.day = day;
  std::mt19937 rng(figureSeed(router, day, variant));
  const auto pick = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
  d.records = 1 + pick(400);
  if (variant == kNoKeys) return d;
  for (std::size_t tbl = 0; tbl < kTables; ++tbl) {
    for (const std::string& key : kKeyPool[tbl]) {
      if (pick(3) != 0) d.keys[tbl].emplace_back(key, 100.0 * (1 + pick(12)));
    }
    // Every byte of a day is some source address's.
    if (tbl == 0 && d.keys[0].empty()) d.keys[0].emplace_back(kKeyPool[0][pick(6)], 100.0);
    // Now and then keys of the day's own.
    const unsigned own = pick(8) == 0 ? 1 + pick(2) : 0;
    for (unsigned i = 0; i < own; ++i) {
      d.keys[tbl].emplace_back(
          "own-" + router + "-" + day + "-v" + std::to_string(variant) + "-" + std::to_string(i),
          100.0 * (1 + pick(12)));
    }
  }
  for (auto& hour : d.hours) {
    if (pick(3) == 0) hour = 10.0 * (1 + pick(50));
  }
  for (const std::string& service : kServicePool) {
    if (pick(2) == 0) d.services.emplace_back(service, 50.0 * (1 + pick(10)));
  }
  if (pick(4) == 0) d.services.emplace_back("svc-" + day + "-v" + std::to_string(variant), 7.0);
  for (const auto& [key, bytes] : d.keys[0]) d.bytes += bytes;
  // The local hosts: the day's source addresses, with partners of the
  // destination pool and the rest of their partners in one sum.
  for (const auto& [key, bytes] : d.keys[0]) {
    loom::HostHistory h;
    h.host = key;
    h.sent = bytes;
    h.received = 100.0 * pick(5);
    h.hours[pick(24)] += h.sent;
    h.hours[pick(24)] += h.received;
    for (const std::string& partner : kKeyPool[1]) {
      if (pick(3) == 0) h.partners.emplace_back(partner, 100.0 * (1 + pick(4)));
    }
    h.otherPartners = 100.0 * pick(3);
    if (pick(2) == 0) h.services.emplace_back(kServicePool[pick(5)], h.sent);
    d.hosts.push_back(std::move(h));
  }
  std::sort(d.hosts.begin(), d.hosts.end(),
            [](const loom::HostHistory& a, const loom::HostHistory& b) { return a.host < b.host; });
  return d;
}

// --- A schedule ------------------------------------------------------------------

struct RunStep {
  std::string router;
  std::map<std::string, int> days;  // day -> variant of its figures
  std::optional<int> keepDays;
  std::string today;  // empty: the run's last day
};

loom::RunHistory runOf(const RunStep& s) {
  std::vector<loom::DayHistory> days;
  for (const auto& [day, variant] : s.days) days.push_back(figuresOf(s.router, day, variant));
  return historytest::makeRun(s.router, std::move(days), s.today);
}

std::string variantText(int variant) {
  return variant == kNoKeys ? "no keys" : "v" + std::to_string(variant);
}

// "'gw1' 2023-12-01..2023-12-09 v3, 2023-12-10 no keys; keep 17, today 2024-03-02"
std::string describe(const RunStep& s) {
  std::string text = "'" + s.router + "'";
  const char* sep = " ";
  for (auto it = s.days.begin(); it != s.days.end();) {
    auto end = std::next(it);
    auto last = it;
    while (end != s.days.end() && end->second == it->second &&
           dayNumber(end->first) == dayNumber(last->first) + 1) {
      last = end++;
    }
    text += sep + it->first + (last != it ? ".." + last->first : "");
    text += " " + variantText(it->second);
    sep = ", ";
    it = end;
  }
  if (s.keepDays) text += "; keep " + std::to_string(*s.keepDays);
  if (!s.today.empty()) text += ", today " + s.today;
  return text;
}

// --- The model ---------------------------------------------------------------------

struct ModelDay {
  loom::DayHistory figures;
  int variant = 0;
  bool thinned = false;  // retention dropped its key and hour rows
};
using RouterDays = std::map<std::string, ModelDay>;

std::string monthOf(const std::string& day) { return day.substr(0, 7); }

class StoreModel {
 public:
  loom::HistoryWriteResult apply(const RunStep& step, const loom::RunHistory& run) {
    RouterDays& stored = routers_[step.router];
    // A month with a thinned day that the run does not bring keeps every
    // thinned day of it as stored.
    std::set<std::string> halfBrought;
    for (const auto& [day, d] : stored) {
      if (d.thinned && !step.days.contains(day)) halfBrought.insert(monthOf(day));
    }
    loom::HistoryWriteResult result;
    for (const loom::DayHistory& d : run.days) {
      const auto it = stored.find(d.day);
      if (it != stored.end() && it->second.thinned && halfBrought.contains(monthOf(d.day))) {
        result.kept.push_back(d.day);
        continue;
      }
      stored[d.day] = ModelDay{d, step.days.at(d.day), false};
      ++result.days;
    }
    std::sort(result.kept.begin(), result.kept.end());
    if (step.keepDays) {
      const long cutoff = dayNumber(run.today) - static_cast<long>(*step.keepDays);
      if (cutoff >= dayNumber("0000-01-01")) {
        for (auto& [router, days] : routers_) {
          for (auto& [day, d] : days) {
            if (dayNumber(day) < cutoff) d.thinned = true;
          }
        }
      }
    }
    return result;
  }

  const RouterDays& days(const std::string& router) const {
    static const RouterDays none;
    const auto it = routers_.find(router);
    return it == routers_.end() ? none : it->second;
  }

 private:
  std::map<std::string, RouterDays> routers_;
};

using KeySums = std::map<std::string, double>;

// What a period of one router must report.
struct PeriodModel {
  double total = 0;
  std::size_t storedDays = 0;
  std::vector<double> days;
  std::array<double, 24> hours{};
  KeySums services;
  // Per table the sums of the days' keys, a thinned day with the keys it
  // had when it was stored; except where no rows can tell its keys apart:
  // its month lies partly in the range and has thinned days outside the
  // range too (of any bytes, 0 as well), whose keys the month's sums mix
  // with its own. Such days are left out and counted in `keyless`.
  std::array<KeySums, kTables> keys;
  std::size_t keyless = 0;
  std::size_t thinnedInPartMonths = 0;  // thinned days of months partly in the range
};

PeriodModel periodOf(const RouterDays& stored, long first, long last) {
  PeriodModel p;
  p.days.assign(static_cast<std::size_t>(last - first + 1), 0.0);
  // The months (by their first day) with a thinned day outside the range.
  std::set<long> mixed;
  for (const auto& [day, d] : stored) {
    const long n = dayNumber(day);
    if ((n < first || n > last) && d.thinned) mixed.insert(firstOfMonth(n));
  }
  for (const auto& [day, d] : stored) {
    const long n = dayNumber(day);
    if (n < first || n > last) continue;
    p.total += d.figures.bytes;
    ++p.storedDays;
    p.days[static_cast<std::size_t>(n - first)] += d.figures.bytes;
    for (const auto& [service, bytes] : d.figures.services) p.services[service] += bytes;
    if (!d.thinned) {
      for (std::size_t h = 0; h < 24; ++h) p.hours[h] += d.figures.hours[h];
    }
    const bool wholeMonth = firstOfMonth(n) >= first && lastOfMonth(n) <= last;
    if (d.thinned && !wholeMonth) ++p.thinnedInPartMonths;
    if (d.thinned && mixed.contains(firstOfMonth(n))) {
      ++p.keyless;
      continue;
    }
    for (std::size_t tbl = 0; tbl < kTables; ++tbl) {
      for (const auto& [key, bytes] : d.figures.keys[tbl]) p.keys[tbl][key] += bytes;
    }
  }
  return p;
}

using Ranked = std::vector<std::pair<std::string, double>>;

// Busiest first, equal bytes in byte order of the key.
bool busier(const std::pair<std::string, double>& a, const std::pair<std::string, double>& b) {
  if (a.second != b.second) return a.second > b.second;
  return a.first < b.first;
}

Ranked ranked(const KeySums& sums) {
  Ranked r(sums.begin(), sums.end());
  std::sort(r.begin(), r.end(), busier);
  return r;
}

std::vector<loom::DayRange> stepsOfModel(long first, long last, loom::Step step) {
  std::vector<loom::DayRange> steps;
  for (long day = first; day <= last;) {
    long end = day;
    if (step == loom::Step::Week) end = day + (6 - isoWeekday(day));
    if (step == loom::Step::Month) end = lastOfMonth(day);
    end = std::min(end, last);
    steps.push_back({day, end});
    day = end + 1;
  }
  return steps;
}

// --- Comparing a period's figures with the model --------------------------------

std::string listText(const Ranked& r) {
  std::string text = "[";
  for (const auto& [key, bytes] : r) text += (text.size() > 1 ? ", " : "") + key + "=" + num(bytes);
  return text + "]";
}

template <typename Entries>
Ranked asRanked(const Entries& entries) {
  Ranked r;
  for (const auto& e : entries) r.emplace_back(e.key, e.bytes);
  return r;
}

struct Problems {
  std::vector<std::string> list;
  void add(const std::string& what) { list.push_back(what); }
};

// The differences of two rankings, key by key, then their order.
void compareRanked(Problems& out, const std::string& what, const Ranked& got,
                   const Ranked& want) {
  if (got == want) return;
  std::map<std::string, std::pair<std::optional<double>, std::optional<double>>> both;
  for (const auto& [key, bytes] : got) both[key].first = bytes;
  for (const auto& [key, bytes] : want) both[key].second = bytes;
  int shown = 0, differ = 0;
  std::string text;
  for (const auto& [key, pair] : both) {
    if (pair.first == pair.second) continue;
    ++differ;
    if (shown++ < 8) {
      text += " '" + key + "': " + (pair.first ? num(*pair.first) : "missing") + " instead of " +
              (pair.second ? num(*pair.second) : "absent") + ";";
    }
  }
  if (differ == 0) {
    out.add(what + ": order " + listText(got) + " instead of " + listText(want));
  } else {
    out.add(what + ": " + std::to_string(differ) + " keys differ:" + text);
  }
}

Problems compare(const loom::PeriodFigures& f, const loom::PeriodQuery& q, const PeriodModel& e,
                 const PeriodModel& before) {
  Problems out;
  const long first = q.range.first, last = q.range.last;
  if (f.router != q.router) out.add("router '" + f.router + "'");
  if (!(f.range == q.range)) out.add("range " + isoOf(f.range.first) + ".." + isoOf(f.range.last));
  const loom::DayRange previous{first - (last - first + 1), first - 1};
  if (!(f.previous == previous)) {
    out.add("previous " + isoOf(f.previous.first) + ".." + isoOf(f.previous.last));
  }
  if (f.totalBytes != e.total) {
    out.add("totalBytes " + num(f.totalBytes) + " instead of " + num(e.total));
  }
  if (f.storedDays != e.storedDays) {
    out.add("storedDays " + std::to_string(f.storedDays) + " instead of " +
            std::to_string(e.storedDays));
  }
  if (f.days.size() != e.days.size()) {
    out.add("days: " + std::to_string(f.days.size()) + " entries");
  } else {
    for (std::size_t i = 0; i < e.days.size(); ++i) {
      const long day = first + static_cast<long>(i);
      if (!(f.days[i].days == loom::DayRange{day, day}) || f.days[i].bytes != e.days[i]) {
        out.add("day " + isoOf(day) + ": " + isoOf(f.days[i].days.first) + " " +
                num(f.days[i].bytes) + " instead of " + num(e.days[i]));
      }
    }
  }
  const std::vector<loom::DayRange> steps = stepsOfModel(first, last, q.step);
  if (f.steps.size() != steps.size()) {
    out.add("steps: " + std::to_string(f.steps.size()) + " instead of " +
            std::to_string(steps.size()));
  } else {
    for (std::size_t i = 0; i < steps.size(); ++i) {
      double bytes = 0;
      for (long day = steps[i].first; day <= steps[i].last; ++day) {
        bytes += e.days[static_cast<std::size_t>(day - first)];
      }
      if (!(f.steps[i].days == steps[i]) || f.steps[i].bytes != bytes) {
        out.add("step " + std::to_string(i) + ": " + isoOf(f.steps[i].days.first) + ".." +
                isoOf(f.steps[i].days.last) + " " + num(f.steps[i].bytes) + " instead of " +
                isoOf(steps[i].first) + ".." + isoOf(steps[i].last) + " " + num(bytes));
      }
    }
  }
  for (std::size_t h = 0; h < 24; ++h) {
    if (f.hours[h] != e.hours[h]) {
      out.add("hour " + std::to_string(h) + ": " + num(f.hours[h]) + " instead of " +
              num(e.hours[h]));
    }
  }
  compareRanked(out, "services", asRanked(f.services), ranked(e.services));

  // Days whose keys the report left out: only thinned days of months that
  // lie partly in the range can be such (so none in whole months and
  // years), and of them exactly those no rows can count.
  if (f.keylessDays > e.thinnedInPartMonths) {
    out.add("keylessDays " + std::to_string(f.keylessDays) + ", but only " +
            std::to_string(e.thinnedInPartMonths) + " thinned days in months partly in the range");
  } else if (f.keylessDays != e.keyless) {
    out.add("keylessDays " + std::to_string(f.keylessDays) + " instead of " +
            std::to_string(e.keyless));
  }
  for (std::size_t tbl = 0; tbl < kTables; ++tbl) {
    const std::string name = "table " + std::to_string(tbl);
    Ranked want = ranked(e.keys[tbl]);
    if (want.size() > q.top) want.resize(q.top);
    compareRanked(out, name, asRanked(f.tables[tbl]), want);
    // The bytes of the same keys in the period before.
    for (const loom::TopEntry& entry : f.tables[tbl]) {
      const auto it = before.keys[tbl].find(entry.key);
      const double bytes = it == before.keys[tbl].end() ? 0 : it->second;
      if (entry.previousBytes != bytes) {
        out.add(name + ": '" + entry.key + "' previousBytes " + num(entry.previousBytes) +
                " instead of " + num(bytes));
      }
    }
  }
  // --over: every source address above the limit, whatever the top.
  Ranked over;
  if (q.over) {
    for (const auto& entry : ranked(e.keys[0])) {
      if (entry.second > *q.over) over.push_back(entry);
    }
  }
  compareRanked(out, "over " + (q.over ? num(*q.over) : std::string("unset")), asRanked(f.over),
                over);
  return out;
}

// --- The hosts of a period -------------------------------------------------------------

// Groups over the pool's sources: two overlapping, the rest ungrouped.
constexpr const char* kGroups = "low=10.0.0.0/29, ten=10.0.0.0/8";
const std::vector<std::string> kQueriedHosts = {"10.0.0.2", "10.0.0.10", "192.168.7.3"};

struct HostModel {
  double sent = 0, received = 0, previousSent = 0, previousReceived = 0;
  std::size_t detailDays = 0, withoutDetail = 0;
  std::array<double, 24> hours{};
  KeySums services, partners, previousServices, previousPartners;
  double otherPartners = 0;
  // Per host its sent and received bytes in the range and before.
  KeySums hosts, previousHosts;
  std::vector<double> steps;  // sent + received per step
};

// The hosts for which `take(host)` holds, over first..last (and the
// period before); a thinned day has no detail.
template <typename Take>
HostModel hostsOf(const RouterDays& stored, long first, long last,
                  const std::vector<loom::DayRange>& steps, Take take) {
  HostModel m;
  m.steps.assign(steps.size(), 0.0);
  const long length = last - first + 1;
  for (const auto& [day, d] : stored) {
    const long n = dayNumber(day);
    const bool inRange = n >= first && n <= last;
    if (!inRange && (n < first - length || n >= first)) continue;
    if (inRange) ++(d.thinned ? m.withoutDetail : m.detailDays);
    if (d.thinned) continue;
    for (const loom::HostHistory& h : d.figures.hosts) {
      if (!take(h.host)) continue;
      if (!inRange) {
        m.previousSent += h.sent;
        m.previousReceived += h.received;
        m.previousHosts[h.host] += h.sent + h.received;
        for (const auto& [key, bytes] : h.services) m.previousServices[key] += bytes;
        for (const auto& [key, bytes] : h.partners) m.previousPartners[key] += bytes;
        continue;
      }
      m.sent += h.sent;
      m.received += h.received;
      m.hosts[h.host] += h.sent + h.received;
      for (std::size_t i = 0; i < 24; ++i) m.hours[i] += h.hours[i];
      for (const auto& [key, bytes] : h.services) m.services[key] += bytes;
      for (const auto& [key, bytes] : h.partners) m.partners[key] += bytes;
      m.otherPartners += h.otherPartners;
      for (std::size_t i = 0; i < steps.size(); ++i) {
        if (n >= steps[i].first && n <= steps[i].last) m.steps[i] += h.sent + h.received;
      }
    }
  }
  return m;
}

void compareHost(Problems& out, const std::string& what, const loom::HostFigures& f,
                 const HostModel& m, std::size_t top, bool lists, bool group) {
  const auto number = [&](const char* name, double got, double want) {
    if (got != want) out.add(what + " " + name + " " + num(got) + " instead of " + num(want));
  };
  const auto previous = [&](const std::vector<loom::TopEntry>& list, const KeySums& sums) {
    for (const loom::TopEntry& e : list) {
      const auto it = sums.find(e.key);
      number(("previous of " + e.key).c_str(), e.previousBytes, it == sums.end() ? 0 : it->second);
    }
  };
  // A group's hosts: those with traffic in the range, counted and listed
  // alike.
  KeySums withTraffic;
  if (group) {
    for (const auto& [host, bytes] : m.hosts) {
      if (bytes != 0) withTraffic[host] = bytes;
    }
  }
  number("hostCount", static_cast<double>(f.hostCount), static_cast<double>(withTraffic.size()));
  Ranked hosts = ranked(withTraffic);
  if (hosts.size() > top) hosts.resize(top);
  compareRanked(out, what + " hosts", asRanked(f.hosts), hosts);
  previous(f.hosts, m.previousHosts);
  number("sent", f.sent, m.sent);
  number("received", f.received, m.received);
  number("previousSent", f.previousSent, m.previousSent);
  number("previousReceived", f.previousReceived, m.previousReceived);
  number("detailDays", static_cast<double>(f.detailDays), static_cast<double>(m.detailDays));
  number("daysWithoutDetail", static_cast<double>(f.daysWithoutDetail),
         static_cast<double>(m.withoutDetail));
  if (f.steps.size() != m.steps.size()) {
    out.add(what + ": " + std::to_string(f.steps.size()) + " steps");
  } else {
    for (std::size_t i = 0; i < m.steps.size(); ++i) {
      number("step", f.steps[i].sent + f.steps[i].received, m.steps[i]);
    }
  }
  if (!lists) return;
  for (std::size_t h = 0; h < 24; ++h) number("hour", f.hours[h], m.hours[h]);
  compareRanked(out, what + " services", asRanked(f.services), ranked(m.services));
  Ranked partners = ranked(m.partners);
  // The partners beyond the top are other partners.
  double others = m.otherPartners;
  for (std::size_t i = top; i < partners.size(); ++i) others += partners[i].second;
  number("otherPartners", f.otherPartners, others);
  if (partners.size() > top) partners.resize(top);
  compareRanked(out, what + " partners", asRanked(f.partners), partners);
  previous(f.services, m.previousServices);
  previous(f.partners, m.previousPartners);
}

// Each queried host, each group and the ungrouped hosts of the period.
void compareHosts(Problems& out, loom::HistoryReader& reader, const loom::PeriodQuery& q,
                  const RouterDays& stored) {
  static const loom::HostGroups groups = *loom::HostGroups::parse(kGroups, nullptr);
  const loom::HostQuery hq{q.router, q.range, q.step, std::min<std::size_t>(q.top, 3)};
  const std::vector<loom::DayRange> steps = stepsOfModel(q.range.first, q.range.last, q.step);
  for (const std::string& host : kQueriedHosts) {
    compareHost(out, "host " + host, loom::queryHost(reader, hq, host),
                hostsOf(stored, q.range.first, q.range.last, steps,
                        [&](const std::string& h) { return h == host; }),
                hq.top, true, false);
  }
  const loom::GroupsFigures all = loom::queryGroups(reader, hq, groups);
  for (std::size_t g = 0; g < all.groups.size(); ++g) {
    const auto inGroup = [&](const std::string& h) {
      const std::vector<std::size_t> of = groups.groupsOf(h);
      return g < groups.groups().size() ? std::find(of.begin(), of.end(), g) != of.end()
                                        : of.empty();
    };
    const HostModel m = hostsOf(stored, q.range.first, q.range.last, steps, inGroup);
    compareHost(out, "group " + all.groups[g].name, all.groups[g], m, hq.top, false, true);
    if (g == 0) {
      compareHost(out, "group " + all.groups[g].name, loom::queryGroup(reader, hq, groups, g), m,
                  hq.top, true, true);
    }
  }
}

// --- Running a schedule against a store and the model ----------------------------

struct Range {
  std::string first, last;
};

// The ranges a router is read over, by kind: of each kind all of them, or
// `draw` of them.
struct RangeKind {
  std::vector<Range> ranges;
  std::size_t draw;
};
const std::vector<RangeKind> kRangeKinds = {
    // Whole months.
    {{{"2023-10-01", "2023-10-31"}, {"2023-11-01", "2023-11-30"}, {"2023-12-01", "2023-12-31"},
      {"2024-01-01", "2024-01-31"}, {"2024-02-01", "2024-02-29"}},
     2},
    // Whole years.
    {{{"2023-01-01", "2023-12-31"}, {"2024-01-01", "2024-12-31"}}, 1},
    // Across the year's end: whole months, and parts of two.
    {{{"2023-11-01", "2024-02-29"}, {"2023-12-10", "2024-01-20"}}, 2},
    // Parts of months.
    {{{"2023-10-10", "2023-11-20"}, {"2024-01-10", "2024-02-20"}, {"2023-11-15", "2023-12-31"},
      {"2024-01-01", "2024-01-25"}},
     1},
    // No stored day.
    {{{"2022-03-01", "2022-03-31"}}, 1},
};

// The months of the random runs' days: across a year's end and a 29th of
// February.
const std::vector<std::string> kMonths = {"2023-10", "2023-11", "2023-12", "2024-01", "2024-02"};

class ScheduleRun {
 public:
  ScheduleRun(std::string path, std::string label)
      : path_(std::move(path)), label_(std::move(label)) {}

  // Writes the run into the store and the model and compares the write's
  // outcome; false when the write failed.
  bool write(const RunStep& step, const std::optional<std::vector<std::string>>& expectKept = {}) {
    schedule_ += "\n  " + std::to_string(++runs_) + ". " + describe(step);
    routers_.insert(step.router);
    SCOPED_TRACE(trace());
    const loom::RunHistory run = runOf(step);
    const loom::HistoryWriteResult want = model.apply(step, run);
    const bool thinning = step.keepDays || !want.kept.empty();
    if (expectKept && want.kept != *expectKept) {
      fail("the model keeps " + daysText(want.kept) + " instead of " + daysText(*expectKept));
    }
    loom::HistoryWriteResult got;
    try {
      got = loom::writeRunHistory(path_, run, step.keepDays);
    } catch (const std::exception& e) {
      fail(std::string("the write failed: ") + e.what());
      return false;
    }
    if (got.days != want.days) {
      fail("HistoryWriteResult::days " + std::to_string(got.days) + " instead of " +
           std::to_string(want.days));
    }
    if (got.kept != want.kept) {
      fail("HistoryWriteResult::kept " + daysText(got.kept) + " instead of " +
           daysText(want.kept));
    }
    // After a run that thins or keeps days: the whole months it touched.
    if (!thinning) return true;
    const long first = firstOfMonth(dayNumber(step.days.begin()->first));
    const long last = lastOfMonth(dayNumber(step.days.rbegin()->first));
    loom::HistoryReader reader(path_);
    check(reader, step.router, first, last, loom::Step::Month, std::nullopt);
    return true;
  }

  // Reads every router of the schedule over ranges of every kind (`all`:
  // every range of the kinds, else some drawn with `rng`), `extra` ones, a
  // stored day, a thinned one and a random range; and a router without a
  // day.
  void checkPeriods(std::mt19937& rng, bool all, const std::vector<Range>& extra = {}) {
    SCOPED_TRACE(trace());
    loom::HistoryReader reader(path_);
    int index = 0;
    check(reader, "gw9", dayNumber("2024-01-01"), dayNumber("2024-12-31"), loom::Step::Month, 0.0);
    for (const std::string& router : routers_) {
      std::vector<Range> ranges = extra;
      for (const RangeKind& kind : kRangeKinds) {
        std::vector<Range> some = kind.ranges;
        if (!all) {
          for (std::size_t i = some.size(); i > 1; --i) std::swap(some[i - 1], some[rng() % i]);
          some.resize(kind.draw);
        }
        ranges.insert(ranges.end(), some.begin(), some.end());
      }
      const RouterDays& days = model.days(router);
      std::vector<std::string> stored, thinned;
      for (const auto& [day, d] : days) (d.thinned ? thinned : stored).push_back(day);
      if (!stored.empty()) ranges.push_back({stored[rng() % stored.size()], ""});
      if (!thinned.empty()) ranges.push_back({thinned[rng() % thinned.size()], ""});
      const long from = dayNumber("2023-09-25") + static_cast<long>(rng() % 160);
      ranges.push_back({isoOf(from), isoOf(from + static_cast<long>(rng() % 70))});
      for (const Range& r : ranges) {
        const long first = dayNumber(r.first);
        const long last = r.last.empty() ? first : dayNumber(r.last);
        const loom::Step step = std::array{loom::Step::Day, loom::Step::Week,
                                           loom::Step::Month}[static_cast<std::size_t>(index % 3)];
        std::optional<double> over;
        if (index % 2 == 1) {
          // A limit equal to a sum: that key is not above it.
          const Ranked sums = ranked(periodOf(days, first, last).keys[0]);
          over = sums.empty() ? 0.0 : sums[sums.size() / 2].second;
        }
        ++index;
        check(reader, router, first, last, step, over);
      }
      // The top three only: where equal sums meet the cut, the key decides.
      check(reader, router, dayNumber("2023-11-01"), dayNumber("2024-02-29"), loom::Step::Week,
            std::nullopt, 3);
    }
    if (failedQueries_ > kShownQueries) {
      ADD_FAILURE() << failedQueries_ - kShownQueries << " more periods differ";
    }
  }

  std::string trace() const { return label_ + ", runs so far:" + schedule_; }
  bool differs() const { return differs_; }

  StoreModel model;

 private:
  static constexpr int kShownQueries = 3;
  static constexpr std::size_t kEveryKey = 100000;

  void fail(const std::string& what) {
    differs_ = true;
    ADD_FAILURE() << what;
  }

  static std::string daysText(const std::vector<std::string>& days) {
    std::string text = "[";
    for (const std::string& day : days) text += (text.size() > 1 ? " " : "") + day;
    return text + "]";
  }

  void check(loom::HistoryReader& reader, const std::string& router, long first, long last,
             loom::Step step, std::optional<double> over, std::size_t top = kEveryKey) {
    const loom::PeriodQuery q{router, {first, last}, step, top, over, {}};
    const char* stepName = step == loom::Step::Day    ? "day"
                           : step == loom::Step::Week ? "week"
                                                      : "month";
    const std::string what = "router '" + router + "', " + isoOf(first) + ".." + isoOf(last) +
                             ", step " + stepName + ", over " + (over ? num(*over) : "unset") +
                             (top == kEveryKey ? "" : ", top " + std::to_string(top));
    if (loom::parseDay(isoOf(first)) != first || loom::parseDay(isoOf(last)) != last) {
      ADD_FAILURE() << what << ": parseDay disagrees with the calendar";
      return;
    }
    const PeriodModel e = periodOf(model.days(router), first, last);
    const long length = last - first + 1;
    const PeriodModel before = periodOf(model.days(router), first - length, first - 1);
    Problems problems;
    try {
      problems = compare(loom::queryPeriod(reader, q), q, e, before);
      compareHosts(problems, reader, q, model.days(router));
    } catch (const loom::HistoryStop& stop) {
      problems.add("refused: " + stop.message);
    } catch (const std::exception& ex) {
      problems.add(std::string("failed: ") + ex.what());
    }
    if (problems.list.empty()) return;
    differs_ = true;
    if (++failedQueries_ > kShownQueries) return;
    std::string text = what + " (" + std::to_string(e.thinnedInPartMonths) +
                       " thinned days in months partly in the range, " +
                       std::to_string(e.keyless) + " of them not countable):";
    for (std::size_t i = 0; i < problems.list.size() && i < 12; ++i) {
      text += "\n    " + problems.list[i];
    }
    if (problems.list.size() > 12) {
      text += "\n    ... " + std::to_string(problems.list.size() - 12) + " more";
    }
    fail(text);
  }

  std::string path_;
  std::string label_;
  std::string schedule_;
  int runs_ = 0;
  int failedQueries_ = 0;
  bool differs_ = false;
  std::set<std::string> routers_;
};

// --- Random schedules ---------------------------------------------------------------

std::vector<std::string> daysOfMonth(const std::string& month) {
  std::vector<std::string> days;
  const long first = dayNumber(month + "-01");
  for (long d = first; d <= lastOfMonth(first); ++d) days.push_back(isoOf(d));
  return days;
}

class ScheduleMaker {
 public:
  explicit ScheduleMaker(std::uint32_t seed) : rng_(seed) {}

  std::vector<std::string> routers() {
    std::vector<std::string> pool = {"gw1", "gw2", "gw3", ""};
    std::vector<std::string> chosen;
    const unsigned n = 2 + pick(2);
    while (chosen.size() < n) {
      const std::string& r = pool[pick(static_cast<unsigned>(pool.size()))];
      // The router without a name only now and then.
      if (r.empty() && pick(3) != 0) continue;
      if (std::find(chosen.begin(), chosen.end(), r) == chosen.end()) chosen.push_back(r);
    }
    return chosen;
  }

  RunStep next(int index, const std::vector<std::string>& routers, const StoreModel& model) {
    RunStep s;
    s.router = routers[pick(static_cast<unsigned>(routers.size()))];
    const int fresh = index + 1;  // a variant no earlier run of the schedule had
    const RouterDays& stored = model.days(s.router);
    const unsigned kind = pick(100);
    if (kind < 30) {
      // A month, whole or most of it.
      const bool whole = pick(2) == 0;
      for (const std::string& day : daysOf(randomMonth())) {
        if (whole || pick(100) < 80) s.days[day] = fresh;
      }
    } else if (kind < 50) {
      // One day again, with the same figures or changed ones.
      std::string day;
      if (!stored.empty() && pick(4) != 0) {
        auto it = stored.begin();
        std::advance(it, pick(static_cast<unsigned>(stored.size())));
        day = it->first;
        s.days[day] = pick(2) == 0 ? it->second.variant : fresh;
      } else {
        const auto days = daysOf(randomMonth());
        s.days[days[pick(static_cast<unsigned>(days.size()))]] = fresh;
      }
    } else if (kind < 70 && hasThinned(stored)) {
      // Thinned days again: all of a month's, all and more, or only some.
      std::map<std::string, std::vector<std::string>> byMonth;
      for (const auto& [day, d] : stored) {
        if (d.thinned) byMonth[monthOf(day)].push_back(day);
      }
      auto it = byMonth.begin();
      std::advance(it, pick(static_cast<unsigned>(byMonth.size())));
      const std::vector<std::string>& thinned = it->second;
      const unsigned how = pick(10);
      const bool same = pick(3) == 0;
      std::vector<std::string> days;
      if (how < 4 || thinned.size() == 1) {
        days = thinned;
      } else if (how < 6) {
        days = thinned;
        for (const std::string& day : daysOf(it->first)) {
          if (pick(3) == 0) days.push_back(day);
        }
      } else {
        for (const std::string& day : thinned) {
          if (pick(2) == 0) days.push_back(day);
        }
        if (days.empty() || days.size() == thinned.size()) {
          days.assign(thinned.begin() + 1, thinned.end());
        }
      }
      for (const std::string& day : days) {
        const auto found = stored.find(day);
        s.days[day] = same && found != stored.end() ? found->second.variant : fresh;
      }
    } else {
      // A few days of two months in a row.
      const unsigned m = pick(static_cast<unsigned>(kMonths.size() - 1));
      std::vector<std::string> days = daysOf(kMonths[m]);
      const auto more = daysOf(kMonths[m + 1]);
      days.insert(days.end(), more.begin(), more.end());
      const unsigned n = 2 + pick(7);
      for (unsigned i = 0; i < n; ++i) {
        s.days[days[pick(static_cast<unsigned>(days.size()))]] = fresh;
      }
    }
    // Days with records but no keys.
    for (auto& [day, variant] : s.days) {
      if (variant == fresh && pick(10) == 0) variant = kNoKeys;
    }
    if (pick(100) < 40) {
      const unsigned k = pick(100);
      if (k < 6) {
        s.keepDays = INT_MAX;
      } else if (k < 10) {
        s.keepDays = 800000;  // back beyond the year 0000
      } else if (k < 14) {
        s.keepDays = 0;
      } else {
        s.keepDays = static_cast<int>(3 + pick(38));
      }
      const long last = dayNumber(s.days.rbegin()->first);
      s.today = isoOf(last + (pick(2) == 0 ? 1 + pick(5) : 20 + pick(150)));
    }
    return s;
  }

 private:
  unsigned pick(unsigned n) { return static_cast<unsigned>(rng_() % n); }
  const std::string& randomMonth() { return kMonths[pick(static_cast<unsigned>(kMonths.size()))]; }
  static std::vector<std::string> daysOf(const std::string& month) { return daysOfMonth(month); }
  static bool hasThinned(const RouterDays& days) {
    return std::any_of(days.begin(), days.end(), [](const auto& d) { return d.second.thinned; });
  }

  std::mt19937 rng_;
};

class HistoryRandomSchedules : public historytest::OnBothBackends {};

// The same schedules on both stores; fewer on the server, where each run
// and each reader is a connection of its own.
int schedulesOn(Backend backend) { return backend == Backend::File ? 40 : 16; }
constexpr std::uint32_t kFirstSeed = 20240101;

TEST_P(HistoryRandomSchedules, EveryPeriodAgreesWithTheModel) {
  int failedSchedules = 0;
  for (int i = 0; i < schedulesOn(GetParam()); ++i) {
    const std::uint32_t seed = kFirstSeed + static_cast<std::uint32_t>(i);
    ScheduleMaker maker(seed);
    ScheduleRun schedule(newStore(), "seed " + std::to_string(seed));
    const std::vector<std::string> routers = maker.routers();
    const int runs = 5 + static_cast<int>(seed % 6);
    bool written = true;
    for (int r = 0; r < runs && written; ++r) {
      written = schedule.write(maker.next(r, routers, schedule.model));
    }
    std::mt19937 rng(seed);
    if (written) schedule.checkPeriods(rng, false);
    if (schedule.differs()) {
      if (++failedSchedules >= 3) {
        ADD_FAILURE() << "stopped after 3 schedules that differ from the model";
        return;
      }
    }
  }
}

// --- Schedules written out ------------------------------------------------------------

struct Planned {
  std::string router;
  std::vector<std::pair<std::string, int>> days;  // "YYYY-MM-DD" or "first..last", variant
  std::optional<int> keepDays = std::nullopt;
  std::string today = "";
  std::vector<std::string> kept = {};  // the days the run must keep as stored, likewise
};

struct PlannedSchedule {
  const char* name;
  std::vector<Planned> runs;
  std::vector<Range> ranges;  // read besides every range of kRangeKinds
};

std::vector<std::string> expandDays(const std::vector<std::string>& spans) {
  std::vector<std::string> days;
  for (const std::string& span : spans) {
    const auto dots = span.find("..");
    const long first = dayNumber(span.substr(0, 10));
    const long last = dots == std::string::npos ? first : dayNumber(span.substr(dots + 2));
    for (long d = first; d <= last; ++d) days.push_back(isoOf(d));
  }
  return days;
}

RunStep stepOf(const Planned& p) {
  RunStep s;
  s.router = p.router;
  for (const auto& [span, variant] : p.days) {
    for (const std::string& day : expandDays({span})) s.days[day] = variant;
  }
  s.keepDays = p.keepDays;
  s.today = p.today;
  return s;
}

const std::vector<PlannedSchedule> kPlanned = {
    {"a month thinned in part, read in part",
     // Cutoff 2024-01-21: the 1st to the 20th are thinned.
     {{"gw1", {{"2024-01-01..2024-01-31", 1}}, 11, "2024-02-01"}},
     {{"2024-01-05", "2024-01-05"}, {"2024-01-01", "2024-01-25"}, {"2024-01-15", "2024-01-31"}}},
    {"a thinned day brought alone stays as stored",
     {{"gw1", {{"2024-01-01..2024-01-31", 1}}},
      // Cutoff 2024-01-21: the 1st to the 20th are thinned.
      {"gw1", {{"2024-02-01..2024-02-05", 2}}, 20, "2024-02-10"},
      {"gw1", {{"2024-01-05", 3}}, {}, "", {"2024-01-05"}},
      {"gw1", {{"2024-01-05", 4}, {"2024-01-25", 4}}, {}, "", {"2024-01-05"}}},
     {{"2024-01-05", "2024-01-05"}, {"2024-01-21", "2024-01-21"}}},
    {"every thinned day of its month brought again is replaced, then thinned again",
     {{"gw1", {{"2024-01-01..2024-01-31", 1}}},
      {"gw1", {{"2024-02-01..2024-02-05", 2}}, 20, "2024-02-10"},
      {"gw1", {{"2024-01-01..2024-01-20", 3}}},
      {"gw1", {{"2024-01-03..2024-01-31", 4}}, 20, "2024-02-10"},
      {"gw1", {{"2024-01-01..2024-01-19", 5}}, {}, "", {"2024-01-01..2024-01-19"}}},
     {{"2024-01-15", "2024-01-15"}}},
    {"retention thins the days of every router",
     {{"gw1", {{"2024-01-01..2024-01-31", 1}}},
      {"gw2", {{"2023-12-01..2023-12-31", 1}}},
      {"gw2", {{"2024-02-10", 2}}, 25, "2024-02-15"},
      {"gw2", {{"2023-12-01..2023-12-30", 3}}, {}, "", {"2023-12-01..2023-12-30"}},
      {"gw2", {{"2023-12-01..2023-12-31", 4}}}},
     {}},
    {"a month's thinned days partly brought: those stay, the others are replaced",
     {{"gw1", {{"2024-01-01..2024-01-31", 1}}},
      {"gw1", {{"2024-02-01", 2}}, 11, "2024-02-01"},
      {"gw1", {{"2024-01-10..2024-01-31", 3}}, {}, "", {"2024-01-10..2024-01-20"}}},
     {}},
    {"retention far back, or beyond the year 0000, thins nothing",
     {{"gw1", {{"2023-12-01..2024-01-31", 1}}},
      {"gw2", {{"2024-02-01", 2}}, INT_MAX, "2024-06-01"},
      {"gw2", {{"2024-02-02", 2}}, 800000, "2024-06-01"},
      {"gw2", {{"2024-02-03", 2}}, 739403, "2024-06-01"},
      {"gw1", {{"2024-01-05", 3}}, {}, "", {}}},
     {}},
    {"keeping 0 days thins every day before the run's date",
     {{"gw1", {{"2024-01-01..2024-01-31", 1}}},
      {"gw1", {{"2024-01-31", 2}}, 0, "2024-01-31"},
      {"gw1", {{"2024-01-30..2024-01-31", 3}}, {}, "", {"2024-01-30"}}},
     {{"2024-01-30", "2024-01-31"}}},
    {"days without keys, thinned and brought again",
     {{"gw1", {{"2023-12-01..2023-12-15", 1}, {"2023-12-16..2023-12-31", kNoKeys}}},
      // Cutoff 2023-12-31: the 1st to the 30th are thinned.
      {"gw1", {{"2024-01-02", kNoKeys}}, 10, "2024-01-10"},
      {"gw1", {{"2023-12-16..2023-12-31", 3}}, {}, "", {"2023-12-16..2023-12-30"}},
      {"gw1", {{"2023-12-01..2023-12-30", kNoKeys}}}},
     {{"2023-12-20", "2023-12-20"}}},
};

class HistoryPlannedSchedules : public historytest::OnBothBackends {};

TEST_P(HistoryPlannedSchedules, EveryPeriodAgreesWithTheModel) {
  for (const PlannedSchedule& planned : kPlanned) {
    ScheduleRun schedule(newStore(), planned.name);
    bool written = true;
    for (const Planned& p : planned.runs) {
      if (!written) break;
      written = schedule.write(stepOf(p), expandDays(p.kept));
    }
    std::mt19937 rng(1);
    if (written) schedule.checkPeriods(rng, true, planned.ranges);
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, HistoryRandomSchedules,
                         testing::Values(Backend::File, Backend::Server), historytest::backendName);
INSTANTIATE_TEST_SUITE_P(Backends, HistoryPlannedSchedules,
                         testing::Values(Backend::File, Backend::Server), historytest::backendName);

}  // namespace
