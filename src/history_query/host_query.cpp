#include "history_query/host_query.h"

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "history/history_rules.h"
#include "history/host_detail.h"
#include "history_query/full_keys.h"
#include "history_query/history_stop.h"
#include "history_query/iso_day.h"
#include "output/text_hash.h"

namespace loom {

namespace {

// What every query shares: the range, the one before it, their steps, and
// which stored days of the range have host detail.
struct Frame {
  DayRange range;
  DayRange previous;
  std::vector<DayRange> steps;
  std::vector<std::size_t> stepOfDay;  // by day of the range
  std::size_t detailDays = 0;
  std::size_t daysWithoutDetail = 0;
  bool hasHosts = false;  // the database has day_hosts (schema 3 on)

  std::string first() const { return isoDay(previous.first); }
  std::string last() const { return isoDay(range.last); }
};

Frame frameOf(HistoryReader& reader, const HostQuery& query) {
  // Every step of the range gets an entry: a range beyond the bounds is
  // refused before any of it is built.
  const DayRange previous = query.previous.value_or(previousRange(query.range));
  if (const std::optional<std::string> refusal = periodRefusal(query.range, previous)) {
    throw HistoryStop(*refusal, kHistoryUsage);
  }
  Frame f;
  f.range = query.range;
  f.previous = previous;
  f.steps = stepsOf(query.range, query.step);
  f.stepOfDay.resize(static_cast<std::size_t>(query.range.length()));
  for (std::size_t s = 0; s < f.steps.size(); ++s) {
    for (long day = f.steps[s].first; day <= f.steps[s].last; ++day) {
      f.stepOfDay[static_cast<std::size_t>(day - query.range.first)] = s;
    }
  }
  f.hasHosts = reader.schemaVersion() >= 3;
  // A day of an older schema has no detail; nor has one retention thinned.
  ReaderStatement st(reader, f.hasHosts ? "SELECT day, CASE WHEN host_detail THEN 1 ELSE 0 END "
                                          "FROM days WHERE router = ?1 AND day BETWEEN ?2 AND ?3"
                                        : "SELECT day, 0 FROM days WHERE router = ?1 AND day "
                                          "BETWEEN ?2 AND ?3");
  st.bind(1, query.router).bind(2, isoDay(query.range.first)).bind(3, isoDay(query.range.last));
  while (st.step()) {
    const std::optional<long> day = parseDay(st.text(0));
    if (!day || !query.range.contains(*day)) continue;  // no date: in no period
    ++(st.integer(1) != 0 ? f.detailDays : f.daysWithoutDetail);
  }
  return f;
}

// The day numbers of the rows of one statement, which come a day's rows
// together: each text is parsed once.
class DayTexts {
 public:
  std::optional<long> of(std::string_view text) {
    if (text != last_) {
      last_.assign(text);
      day_ = parseDay(text);
    }
    return day_;
  }

 private:
  std::string last_ = "-";
  std::optional<long> day_;
};

[[noreturn]] void damaged(HistoryReader& reader) {
  throw HistoryStop("Error: the history database " + reader.path() +
                        " holds a host's day that cannot be read (a damaged row)\n",
                    kHistoryFailure);
}

// A list entry's bytes in the range and in the period before.
struct Bytes {
  double bytes = 0;
  double previous = 0;
  bool inRange = false;
};

// The hours, services and partners of a host or a group, summed from the
// packed rows of its days.
struct Detail {
  std::array<double, 24> hours{};
  TextMap<Bytes> services;
  TextMap<Bytes> partners;
  double otherPartners = 0;

  // One row of the range: every entry counts.
  void addRange(HistoryReader& reader, std::string_view hoursBlob, std::string_view servicesBlob,
                std::string_view partnersBlob, double other) {
    std::array<double, 24> h{};
    if (!unpackHours(hoursBlob, h)) damaged(reader);
    for (std::size_t i = 0; i < 24; ++i) hours[i] += h[i];
    const auto into = [](TextMap<Bytes>& map) {
      return [&map](std::string_view text, double bytes) {
        auto it = map.find(text);
        if (it == map.end()) it = map.emplace(std::string(text), Bytes{}).first;
        it->second.bytes += bytes;
        it->second.inRange = true;
      };
    };
    if (!unpackKeyBytes(servicesBlob, into(services))) damaged(reader);
    if (!unpackKeyBytes(partnersBlob, into(partners))) damaged(reader);
    otherPartners += other;
  }

  // One row of the period before: only entries of the range count (the
  // lists show those).
  void addPrevious(HistoryReader& reader, std::string_view servicesBlob,
                   std::string_view partnersBlob) {
    const auto into = [](TextMap<Bytes>& map) {
      return [&map](std::string_view text, double bytes) {
        const auto it = map.find(text);
        if (it != map.end()) it->second.previous += bytes;
      };
    };
    if (!unpackKeyBytes(servicesBlob, into(services))) damaged(reader);
    if (!unpackKeyBytes(partnersBlob, into(partners))) damaged(reader);
  }
};

// The entries of the range, busiest first (busierFirst), at most `top`.
std::vector<TopEntry> ranked(const TextMap<Bytes>& map, std::size_t top) {
  std::vector<std::pair<KeyTotal, double>> all;
  for (const auto& [text, b] : map) {
    if (b.inRange) all.push_back({{text, b.bytes}, b.previous});
  }
  const auto busier = [](const auto& a, const auto& b) { return busierFirst(a.first, b.first); };
  const auto end = all.begin() + static_cast<std::ptrdiff_t>(std::min(top, all.size()));
  std::partial_sort(all.begin(), end, all.end(), busier);
  std::vector<TopEntry> out;
  for (auto it = all.begin(); it != end; ++it) {
    out.push_back({std::move(it->first.key), it->first.bytes, it->second});
  }
  return out;
}

// Reads the detail rows of one host (its stored text) over the range and
// the period before: the range's rows into `detail`, and their sums and
// steps into `sums` when there is one; then the period before's, for the
// entries of the range.
void readHostDetail(HistoryReader& reader, const HostQuery& query, const Frame& frame,
                    const std::string& host, Detail& detail, HostFigures* sums) {
  ReaderStatement st(reader,
                     "SELECT day, sent, received, other_partners, hours, services, partners "
                     "FROM day_hosts WHERE router = ?1 AND host = ?2 AND day BETWEEN ?3 AND ?4");
  st.bind(1, query.router).bind(2, host);
  st.bind(3, isoDay(frame.range.first)).bind(4, isoDay(frame.range.last));
  DayTexts days;
  while (st.step()) {
    const std::optional<long> day = days.of(st.text(0));
    if (!day || !frame.range.contains(*day)) continue;
    detail.addRange(reader, st.text(4), st.text(5), st.text(6), st.number(3));
    if (sums != nullptr) {
      const double sent = st.number(1), received = st.number(2);
      sums->sent += sent;
      sums->received += received;
      SentReceived& step =
          sums->steps[frame.stepOfDay[static_cast<std::size_t>(*day - frame.range.first)]];
      step.sent += sent;
      step.received += received;
    }
  }
  st.bind(3, isoDay(frame.previous.first)).bind(4, isoDay(frame.previous.last));
  while (st.step()) {
    const std::optional<long> day = days.of(st.text(0));
    if (!day || !frame.previous.contains(*day)) continue;
    detail.addPrevious(reader, st.text(5), st.text(6));
    if (sums != nullptr) {
      sums->previousSent += st.number(1);
      sums->previousReceived += st.number(2);
    }
  }
}

// A group reads its hosts' detail one host at a time while it holds fewer
// than one host in this many: a host's days lie one to a page of the
// table, while reading every host's days in the order they were written
// reads each page once, a few hosts' rows to a page.
constexpr std::size_t kHostsPerScan = 8;

// Reads the detail rows of every host of `members` (stored texts) over the
// range, then over the period before, day by day.
void readDetailByDay(HistoryReader& reader, const HostQuery& query, const Frame& frame,
                     const TextMap<bool>& members, Detail& detail) {
  ReaderStatement st(reader,
                     "SELECT day, host, other_partners, hours, services, partners "
                     "FROM day_hosts WHERE router = ?1 AND day BETWEEN ?2 AND ?3");
  st.bind(1, query.router);
  for (const bool previous : {false, true}) {
    const DayRange& r = previous ? frame.previous : frame.range;
    st.bind(2, isoDay(r.first)).bind(3, isoDay(r.last));
    DayTexts days;
    while (st.step()) {
      const std::optional<long> day = days.of(st.text(0));
      if (!day || !r.contains(*day) || !members.contains(st.text(1))) continue;
      if (previous) {
        detail.addPrevious(reader, st.text(4), st.text(5));
      } else {
        detail.addRange(reader, st.text(3), st.text(4), st.text(5), st.number(2));
      }
    }
  }
}

HostFigures figuresOf(const HostQuery& query, const Frame& frame, std::string name) {
  HostFigures f;
  f.name = std::move(name);
  f.router = query.router;
  f.range = frame.range;
  f.previous = frame.previous;
  f.detailDays = frame.detailDays;
  f.daysWithoutDetail = frame.daysWithoutDetail;
  for (const DayRange& step : frame.steps) f.steps.push_back({step, 0, 0});
  return f;
}

// The lists of `detail` into `f`, shown by their full texts. The partners
// beyond the top are other partners, as those the days kept only in their
// sums are: the partners and other partners make the whole.
void setLists(HistoryReader& reader, const HostQuery& query, Detail& detail, HostFigures& f) {
  f.hours = detail.hours;
  f.services = ranked(detail.services, detail.services.size());
  f.partners = ranked(detail.partners, query.top);
  double listed = 0, all = 0;
  for (const TopEntry& e : f.partners) listed += e.bytes;
  for (const auto& [text, b] : detail.partners) {
    if (b.inRange) all += b.bytes;
  }
  f.otherPartners = detail.otherPartners + (all - listed);
  std::vector<std::string*> texts;
  for (TopEntry& e : f.services) texts.push_back(&e.key);
  for (TopEntry& e : f.partners) texts.push_back(&e.key);
  showFullTexts(reader, std::move(texts));
}

// A host's sums over the range and the period before, from the rows of
// day_hosts by day.
struct HostSums {
  std::string stored;  // the host's text as stored (bounded when long)
  std::string shown;   // its full text
  std::vector<std::size_t> groups;
  double sent = 0, received = 0, previousSent = 0, previousReceived = 0;
  bool inRange = false;
};

// Every host of the router with a row in the range or the period before,
// and the groups it lies in (`group` == groups.size(): the ungrouped);
// `onRange(host, step, sent, received)` sees every row of the range.
template <typename OnRange>
std::vector<HostSums> readHosts(HistoryReader& reader, const HostQuery& query,
                                const Frame& frame, const HostGroups& groups, OnRange&& onRange) {
  std::vector<HostSums> hosts;
  if (!frame.hasHosts) return hosts;
  TextMap<std::size_t> index;
  // Read from the index by day alone, which holds both sums.
  ReaderStatement st(reader,
                     "SELECT day, host, sent, received FROM day_hosts "
                     "WHERE router = ?1 AND day BETWEEN ?2 AND ?3");
  st.bind(1, query.router).bind(2, frame.first()).bind(3, frame.last());
  DayTexts days;
  std::vector<std::size_t> bounded;
  const auto hostOf = [&](std::string_view text) -> std::size_t {
    auto it = index.find(text);
    if (it != index.end()) return it->second;
    const std::size_t n = hosts.size();
    hosts.push_back({std::string(text), std::string(text), {}, 0, 0, 0, 0, false});
    if (isBoundedKey(text)) bounded.push_back(n);
    index.emplace(std::string(text), n);
    return n;
  };
  // The rows of the range first, their groups known only at the end.
  struct RangeRow {
    std::size_t host, step;
    double sent, received;
  };
  std::vector<RangeRow> rows;
  while (st.step()) {
    const std::optional<long> day = days.of(st.text(0));
    if (!day) continue;
    const bool inRange = frame.range.contains(*day);
    if (!inRange && !frame.previous.contains(*day)) continue;
    const std::size_t host = hostOf(st.text(1));
    HostSums& h = hosts[host];
    const double sent = st.number(2), received = st.number(3);
    if (inRange) {
      h.sent += sent;
      h.received += received;
      h.inRange = true;
      rows.push_back(
          {host, frame.stepOfDay[static_cast<std::size_t>(*day - frame.range.first)], sent,
           received});
    } else {
      h.previousSent += sent;
      h.previousReceived += received;
    }
  }
  std::vector<std::string*> texts;
  for (std::size_t n : bounded) texts.push_back(&hosts[n].shown);
  showFullTexts(reader, std::move(texts));
  for (HostSums& h : hosts) {
    h.groups = groups.groupsOf(h.shown);
    if (h.groups.empty()) h.groups.push_back(groups.groups().size());
  }
  for (const RangeRow& r : rows) onRange(hosts[r.host], r.step, r.sent, r.received);
  return hosts;
}

// The sums of group `group` over its hosts, and its top hosts. A group's
// hosts are those with traffic in the range, in its count and in its list
// alike; a host whose stored days of the range have 0 bytes is in neither.
void sumGroup(const std::vector<HostSums>& hosts, std::size_t group, std::size_t top,
              HostFigures& f) {
  TextMap<Bytes> members;
  for (const HostSums& h : hosts) {
    if (std::find(h.groups.begin(), h.groups.end(), group) == h.groups.end()) continue;
    f.sent += h.sent;
    f.received += h.received;
    f.previousSent += h.previousSent;
    f.previousReceived += h.previousReceived;
    if (!h.inRange) continue;
    // Two stored texts of one host (bounded alike) add up.
    Bytes& b = members[h.shown];
    b.bytes += h.sent + h.received;
    b.previous += h.previousSent + h.previousReceived;
  }
  for (auto& [text, b] : members) {
    b.inRange = b.bytes != 0;
    if (b.inRange) ++f.hostCount;
  }
  f.hosts = ranked(members, top);
}

std::string groupName(const HostGroups& groups, std::size_t group) {
  return group < groups.groups().size() ? groups.groups()[group].name : std::string(kUngrouped);
}

// Group `group`'s sums, hosts and lists from the host rows `hosts` of
// the range and the period before.
void finishGroup(HistoryReader& reader, const HostQuery& query, const Frame& frame,
                 const std::vector<HostSums>& hosts, std::size_t group, HostFigures& f) {
  sumGroup(hosts, group, query.top, f);
  // The lists from the detail of the group's hosts of the range, and of
  // the period before: a partner's bytes before are its bytes with every
  // host of the group, also those without a row in the range.
  TextMap<bool> members;
  for (const HostSums& h : hosts) {
    if (std::find(h.groups.begin(), h.groups.end(), group) != h.groups.end()) {
      members.emplace(h.stored, true);
    }
  }
  Detail detail;
  if (members.size() * kHostsPerScan < hosts.size()) {
    // A few hosts: each one's days found by the index by host.
    for (const auto& [host, in] : members) {
      readHostDetail(reader, query, frame, host, detail, nullptr);
    }
  } else {
    readDetailByDay(reader, query, frame, members, detail);
  }
  setLists(reader, query, detail, f);
}

}  // namespace

HostFigures queryHost(HistoryReader& reader, const HostQuery& query, const std::string& address) {
  const Frame frame = frameOf(reader, query);
  HostFigures f = figuresOf(query, frame, address);
  if (!frame.hasHosts) return f;
  Detail detail;
  readHostDetail(reader, query, frame, boundedKey(address), detail, &f);
  setLists(reader, query, detail, f);
  return f;
}

HostFigures queryGroup(HistoryReader& reader, const HostQuery& query, const HostGroups& groups,
                       std::size_t group) {
  if (group > groups.groups().size()) throw std::out_of_range("no such host group");
  const Frame frame = frameOf(reader, query);
  HostFigures f = figuresOf(query, frame, groupName(groups, group));
  // A store of an older schema has days without detail only.
  if (!frame.hasHosts) return f;
  const std::vector<HostSums> hosts =
      readHosts(reader, query, frame, groups,
                [&](const HostSums& h, std::size_t step, double sent, double received) {
                  if (std::find(h.groups.begin(), h.groups.end(), group) == h.groups.end()) {
                    return;
                  }
                  f.steps[step].sent += sent;
                  f.steps[step].received += received;
                });
  finishGroup(reader, query, frame, hosts, group, f);
  return f;
}

std::vector<HostFigures> queryEveryGroup(HistoryReader& reader, const HostQuery& query,
                                         const HostGroups& groups) {
  const Frame frame = frameOf(reader, query);
  std::vector<HostFigures> all;
  for (std::size_t g = 0; g <= groups.groups().size(); ++g) {
    all.push_back(figuresOf(query, frame, groupName(groups, g)));
  }
  if (!frame.hasHosts) return all;
  // The host rows read once for every group.
  const std::vector<HostSums> hosts =
      readHosts(reader, query, frame, groups,
                [&](const HostSums& h, std::size_t step, double sent, double received) {
                  for (std::size_t g : h.groups) {
                    all[g].steps[step].sent += sent;
                    all[g].steps[step].received += received;
                  }
                });
  for (std::size_t g = 0; g < all.size(); ++g) finishGroup(reader, query, frame, hosts, g, all[g]);
  return all;
}

GroupsFigures queryGroups(HistoryReader& reader, const HostQuery& query,
                          const HostGroups& groups) {
  const Frame frame = frameOf(reader, query);
  GroupsFigures all;
  all.router = query.router;
  all.range = frame.range;
  all.previous = frame.previous;
  all.detailDays = frame.detailDays;
  all.daysWithoutDetail = frame.daysWithoutDetail;
  for (std::size_t g = 0; g <= groups.groups().size(); ++g) {
    all.groups.push_back(figuresOf(query, frame, groupName(groups, g)));
  }
  const std::vector<HostSums> hosts =
      readHosts(reader, query, frame, groups,
                [&](const HostSums& h, std::size_t step, double sent, double received) {
                  for (std::size_t g : h.groups) {
                    all.groups[g].steps[step].sent += sent;
                    all.groups[g].steps[step].received += received;
                  }
                });
  for (std::size_t g = 0; g < all.groups.size(); ++g) {
    sumGroup(hosts, g, query.top, all.groups[g]);
  }
  return all;
}

}  // namespace loom
