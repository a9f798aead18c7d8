/*
 * Collects traffic figures per record date in two stages: additions land in unsorted maps, and
 * finish() folds those into sorted vectors. Both add() and mergeFrom() find their date's entry
 * first and write only to its loose maps, so the sorted rows lag behind until finish() has run.
 */
#include "accounting/day_detail.h"

#include <algorithm>

namespace loom {

namespace {

// Looks up by view first, so a key string is built only when the key is new.
void addTo(DayDetail::Sums& sums, std::string_view key, double bytes) {
  auto it = sums.find(key);
  if (it == sums.end()) it = sums.emplace(std::string(key), 0.0).first;
  it->second += bytes;
}

}  // namespace

// Merges two key-ordered runs, adding the bytes of a key found in both: a:1, c:2 with loose c:3,
// b:4 gives a:1, b:4, c:5. `sorted` must already be in key order without duplicates, and stays so.
void addSorted(DayDetail::SortedSums& sorted, const DayDetail::Sums& loose) {
  if (loose.empty()) return;
  DayDetail::SortedSums more(loose.begin(), loose.end());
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
      merged.emplace_back(std::move(a->first), a->second + b->second);
      ++a;
      ++b;
    }
  }
  sorted = std::move(merged);
}

DayDetail::Day& DayDetail::daySlow(std::string_view date) {
  auto it = index_.find(date);
  if (it == index_.end()) {
    days_.push_back(std::make_unique<Day>());
    days_.back()->date = std::string(date);
    // The index holds a pointer to the heap-allocated Day, which stays valid when days_ grows.
    it = index_.emplace(days_.back()->date, days_.back().get()).first;
  }
  last_ = it->second;
  return *last_;
}

void DayDetail::add(const AccountingRecord& e, bool forward) {
  Day& d = day(e.DATE);
  const double bytes = e.BYTES;
  d.bytes += bytes;
  // An hour outside 0 to 23 still counts in the day's bytes, so the hours may sum to less.
  if (e.HOUR >= 0 && e.HOUR < 24) d.hours[static_cast<std::size_t>(e.HOUR)] += bytes;
  addTo(d.looseServices, e.DIENST, bytes);
  // The rows each table adds to, as the tables themselves take them.
  addTo(d.looseKeys[0], forward ? e.SRCIP : e.DESTIP, bytes);
  addTo(d.looseKeys[1], forward ? e.DESTIP : e.SRCIP, bytes);
  addTo(d.looseKeys[2], forward ? e.SRCIF : e.DESTIF, bytes);
  addTo(d.looseKeys[3], forward ? e.DESTIF : e.SRCIF, bytes);
}

void DayDetail::mergeFrom(const DayDetail& other) {
  for (const auto& o : other.days_) {
    Day& d = day(o->date);
    d.bytes += o->bytes;
    d.records += o->records;
    for (std::size_t h = 0; h < d.hours.size(); ++h) d.hours[h] += o->hours[h];
    for (const auto& [key, bytes] : o->looseServices) addTo(d.looseServices, key, bytes);
    // The other side's sorted rows go into the loose map too, so merging works whether or not it
    // was finished.
    for (const auto& [key, bytes] : o->services) addTo(d.looseServices, key, bytes);
    for (std::size_t t = 0; t < d.keys.size(); ++t) {
      for (const auto& [key, bytes] : o->looseKeys[t]) addTo(d.looseKeys[t], key, bytes);
      for (const auto& [key, bytes] : o->keys[t]) addTo(d.looseKeys[t], key, bytes);
    }
  }
}

void DayDetail::finish() {
  for (const auto& d : days_) {
    addSorted(d->services, d->looseServices);
    d->looseServices = Sums();
    for (std::size_t t = 0; t < d->keys.size(); ++t) {
      addSorted(d->keys[t], d->looseKeys[t]);
      // Emptying the map keeps a second finish() from adding the same bytes again.
      d->looseKeys[t] = Sums();
    }
  }
}

}  // namespace loom
