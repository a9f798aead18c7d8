/*
 * Sums bytes per date, by hour, service, table key and local host, in hash maps while records come
 * in, and turns them into sorted lists at the end. add() and addHosts() find the date's Day and
 * add to its loose maps; mergeFrom() adds another object's figures to the same maps. finish() then
 * merges the loose maps into the sorted lists and empties them, so the sorted lists are complete
 * only after it. cutPartners() works on the sorted hosts and therefore comes after finish().
 */
#include "tables/day_detail.h"

#include <algorithm>

namespace loom {

namespace {

// Looks up by view, so a string is built only for a new key. A key seen only with 0 bytes still
// gets an entry.
void addTo(DayDetail::Sums& sums, std::string_view key, double bytes) {
  auto it = sums.find(key);
  if (it == sums.end()) it = sums.emplace(std::string(key), 0.0).first;
  it->second += bytes;
}

// One addition for the host `host`: `sent` when it is the record's source,
// `partner` the address on the other side, `side` 0 when the host is the
// accounted address, 1 when it is the other one.
void addToHost(DayDetail::Day& d, std::string_view host, const AccountingRecord& e, bool sent,
               std::string_view partner, std::size_t side) {
  auto it = d.looseHosts.find(host);
  if (it == d.looseHosts.end()) {
    it = d.looseHosts.emplace(std::string(host), DayDetail::LooseHost()).first;
  }
  DayDetail::LooseHost& h = it->second;
  const double bytes = e.BYTES;
  (sent ? h.sent : h.received) += bytes;
  // A record without an hour (-1) counts in sent or received but in none of the 24 slots.
  if (e.HOUR >= 0 && e.HOUR < 24) h.hours[static_cast<std::size_t>(e.HOUR)] += bytes;
  addTo(h.services, e.DIENST, bytes);
  addTo(h.partners[side], partner, bytes);
}

// The two partner sides stay apart here, because they are summed into one only when the host is
// sorted in.
void addHost(DayDetail::LooseHost& to, const DayDetail::LooseHost& from) {
  to.sent += from.sent;
  to.received += from.received;
  for (std::size_t h = 0; h < to.hours.size(); ++h) to.hours[h] += from.hours[h];
  for (const auto& [key, bytes] : from.services) addTo(to.services, key, bytes);
  for (std::size_t side = 0; side < to.partners.size(); ++side) {
    for (const auto& [key, bytes] : from.partners[side]) addTo(to.partners[side], key, bytes);
  }
}

// A finished host has its two sides already summed into one list, so that list goes to side 0 as a
// whole: 5 and 2 bytes finished as 7 arrive as 7 there.
void addHost(DayDetail::LooseHost& to, const DayDetail::Host& from) {
  to.sent += from.sent;
  to.received += from.received;
  for (std::size_t h = 0; h < to.hours.size(); ++h) to.hours[h] += from.hours[h];
  for (const auto& [key, bytes] : from.services) addTo(to.services, key, bytes);
  for (const auto& [key, bytes] : from.partners) addTo(to.partners[0], key, bytes);
}

// The loose hosts of a date added into its sorted ones, keeping them sorted.
void addSortedHosts(std::vector<DayDetail::Host>& sorted,
                    TextMap<DayDetail::LooseHost>& loose) {
  if (loose.empty()) return;
  std::vector<DayDetail::Host> more;
  more.reserve(loose.size());
  for (auto& [host, l] : loose) {
    DayDetail::Host h;
    h.host = host;
    h.sent = l.sent;
    h.received = l.received;
    h.hours = l.hours;
    addSorted(h.services, l.services);
    // Each of the partner's two cells summed apart first, as the tables do.
    DayDetail::Sums partners = std::move(l.partners[0]);
    // A partner with 5 bytes on one side and 3 on the other becomes one entry of 8.
    for (const auto& [key, bytes] : l.partners[1]) addTo(partners, key, bytes);
    addSorted(h.partners, partners);
    more.push_back(std::move(h));
  }
  // The hash map has no order, and the merge below needs both lists ascending by host.
  std::sort(more.begin(), more.end(),
            [](const DayDetail::Host& a, const DayDetail::Host& b) { return a.host < b.host; });
  std::vector<DayDetail::Host> merged;
  merged.reserve(sorted.size() + more.size());
  auto a = sorted.begin(), b = more.begin();
  // Merges two ascending lists. The end tests come before each comparison, so neither iterator is
  // read past its end. Hosts A, C and B, C give A, B, C, with the figures of C added up.
  while (a != sorted.end() || b != more.end()) {
    if (b == more.end() || (a != sorted.end() && a->host < b->host)) {
      merged.push_back(std::move(*a++));
    } else if (a == sorted.end() || b->host < a->host) {
      merged.push_back(std::move(*b++));
    } else {
      a->sent += b->sent;
      a->received += b->received;
      for (std::size_t h = 0; h < a->hours.size(); ++h) a->hours[h] += b->hours[h];
      // addSorted() takes its additions as a map, so the other host's list is put into one first.
      DayDetail::Sums services(b->services.begin(), b->services.end());
      addSorted(a->services, services);
      DayDetail::Sums partners(b->partners.begin(), b->partners.end());
      addSorted(a->partners, partners);
      merged.push_back(std::move(*a++));
      ++b;
    }
  }
  sorted = std::move(merged);
  // Emptied so that a second finish() does not add the same hosts again.
  loose = {};
}

}  // namespace

// `loose` is only read: a caller that may come again has to empty it, or its bytes count twice.
// Both `sorted` and the result hold each key once.
void addSorted(DayDetail::SortedSums& sorted, const DayDetail::Sums& loose) {
  if (loose.empty()) return;
  DayDetail::SortedSums more(loose.begin(), loose.end());
  // Keys from a map are distinct, so the text alone decides the order and the bytes are never
  // compared.
  std::sort(more.begin(), more.end());
  DayDetail::SortedSums merged;
  merged.reserve(sorted.size() + more.size());
  auto a = sorted.begin(), b = more.begin();
  while (a != sorted.end() || b != more.end()) {
    if (b == more.end() || (a != sorted.end() && a->first < b->first)) {
      merged.push_back(std::move(*a++));
    } else if (a == sorted.end() || b->first < a->first) {
      merged.push_back(std::move(*b++));
    } else {
      // A key in both lists becomes one entry: 21=4, 80=1 with a loose 80=2 gives 21=4, 80=3.
      merged.emplace_back(std::move(a->first), a->second + b->second);
      ++a;
      ++b;
    }
  }
  sorted = std::move(merged);
}

void busiestPartners(const std::vector<double>& bytes, std::size_t keep,
                     std::vector<char>& kept) {
  kept.assign(bytes.size(), 0);
  // kAllPartners, the largest size_t, ends here as well, so it never reaches the signed cast
  // below.
  if (bytes.size() <= keep) {
    kept.assign(bytes.size(), 1);
    return;
  }
  // More bytes first, equal bytes by their place in the text order.
  std::vector<std::size_t> busiest(bytes.size());
  for (std::size_t i = 0; i < busiest.size(); ++i) busiest[i] = i;
  // The place breaks ties, so no two entries rank equal and the chosen set is unique. For bytes 5,
  // 9, 5 and keep 2 the places 1 and 0 win, and the flags are 1, 1, 0.
  const auto busier = [&bytes](std::size_t a, std::size_t b) {
    return bytes[a] != bytes[b] ? bytes[a] > bytes[b] : a < b;
  };
  // Puts the winners in front in no special order, which is enough for setting flags and cheaper
  // than a full sort. Here keep is below the size, so the middle iterator is valid.
  std::nth_element(busiest.begin(), busiest.begin() + static_cast<std::ptrdiff_t>(keep),
                   busiest.end(), busier);
  for (std::size_t i = 0; i < keep; ++i) kept[busiest[i]] = 1;
}

void cutPartners(DayDetail::Host& host, std::size_t keep) {
  if (host.partners.size() <= keep) return;
  std::vector<double> bytes;
  bytes.reserve(host.partners.size());
  for (const auto& p : host.partners) bytes.push_back(p.second);
  std::vector<char> kept;
  busiestPartners(bytes, keep, kept);
  DayDetail::SortedSums cut;
  cut.reserve(keep);
  // Walking in list order keeps the cut list sorted and adds the rest in a fixed order, so the
  // rounding of fractions does not depend on which partner ranked higher.
  for (std::size_t i = 0; i < host.partners.size(); ++i) {
    if (kept[i]) {
      cut.push_back(std::move(host.partners[i]));
    } else {
      host.otherPartners += host.partners[i].second;
    }
  }
  host.partners = std::move(cut);
}

void DayDetail::cutPartners(std::size_t keep) {
  for (const auto& d : days_) {
    // The qualified name is needed, as the member of the same name hides the free function.
    for (Host& h : d->hosts) loom::cutPartners(h, keep);
  }
}

DayDetail::Day& DayDetail::daySlow(std::string_view date) {
  auto it = index_.find(date);
  if (it == index_.end()) {
    // Each Day has its own allocation, so the pointers in index_ and last_ stay valid when days_
    // grows.
    days_.push_back(std::make_unique<Day>());
    days_.back()->date = std::string(date);
    it = index_.emplace(days_.back()->date, days_.back().get()).first;
  }
  last_ = it->second;
  return *last_;
}

// Does not touch the record count, which matched() raises: one record may be added more than once.
void DayDetail::add(const AccountingRecord& e, bool forward) {
  Day& d = day(e.DATE);
  const double bytes = e.BYTES;
  d.bytes += bytes;
  if (e.HOUR >= 0 && e.HOUR < 24) d.hours[static_cast<std::size_t>(e.HOUR)] += bytes;
  addTo(d.looseServices, e.DIENST, bytes);
  // The rows each table adds to, as the tables themselves take them.
  addTo(d.looseKeys[0], forward ? e.SRCIP : e.DESTIP, bytes);
  // A forward record from A to B counts for A in the first list and for B in the second; a reverse
  // one swaps them, and the interfaces follow the same rule.
  addTo(d.looseKeys[1], forward ? e.DESTIP : e.SRCIP, bytes);
  addTo(d.looseKeys[2], forward ? e.SRCIF : e.DESTIF, bytes);
  addTo(d.looseKeys[3], forward ? e.DESTIF : e.SRCIF, bytes);
}

void DayDetail::addHosts(const AccountingRecord& e, bool forward, bool otherIsLocal) {
  Day& d = day(e.DATE);
  const std::string_view accounted = forward ? e.SRCIP : e.DESTIP;
  const std::string_view other = forward ? e.DESTIP : e.SRCIP;
  addToHost(d, accounted, e, forward, other, 0);
  // Seen from the other host, direction and partner are turned round. For a forward record from A
  // to a local B, A has sent to B on side 0 and B has received from A on side 1.
  if (otherIsLocal) addToHost(d, other, e, !forward, accounted, 1);
}

// Takes both the loose and the sorted figures of `other`, so it may be finished or not. All of it
// lands in the loose maps here, so finish() has to follow. Dates new to this object are appended
// in the order `other` has them.
void DayDetail::mergeFrom(const DayDetail& other) {
  for (const auto& o : other.days_) {
    Day& d = day(o->date);
    d.bytes += o->bytes;
    d.records += o->records;
    for (std::size_t h = 0; h < d.hours.size(); ++h) d.hours[h] += o->hours[h];
    for (const auto& [key, bytes] : o->looseServices) addTo(d.looseServices, key, bytes);
    for (const auto& [key, bytes] : o->services) addTo(d.looseServices, key, bytes);
    for (std::size_t t = 0; t < d.keys.size(); ++t) {
      for (const auto& [key, bytes] : o->looseKeys[t]) addTo(d.looseKeys[t], key, bytes);
      for (const auto& [key, bytes] : o->keys[t]) addTo(d.looseKeys[t], key, bytes);
    }
    for (const auto& [host, h] : o->looseHosts) addHost(d.looseHosts[host], h);
    for (const Host& h : o->hosts) addHost(d.looseHosts[h.host], h);
  }
}

void DayDetail::finish() {
  for (const auto& d : days_) {
    addSorted(d->services, d->looseServices);
    // Emptied after the merge, so finish() may be called again after more additions without
    // counting these twice.
    d->looseServices = Sums();
    for (std::size_t t = 0; t < d->keys.size(); ++t) {
      addSorted(d->keys[t], d->looseKeys[t]);
      d->looseKeys[t] = Sums();
    }
    addSortedHosts(d->hosts, d->looseHosts);
  }
}

}  // namespace loom
