#include "accounting/host_sums.h"

#include <algorithm>
#include <numeric>

#include "net/address_text.h"

namespace loom {

namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

struct Entry {
  std::uint32_t row, column;
  double value;
};

// The sums of `sums` and then of `merged` ordered by the place of their
// row (`place` of the row id after `rowOf`) and, within a row, by the rank
// of their column: two counting passes, both stable, so nothing is
// compared and a pair's sums keep the order table, then merged. Both are
// let go on the way.
template <typename RowOf>
std::vector<Entry> ordered(PairSums& sums, PairSumList& merged, RowOf rowOf,
                           const std::vector<std::uint32_t>& place, std::size_t places,
                           const std::vector<std::uint32_t>& columnRank) {
  std::vector<std::size_t> next(columnRank.size() + 1, 0);
  sums.forEach([&](std::uint32_t, std::uint32_t c, double) { ++next[columnRank[c] + 1]; });
  for (const PairSum& p : merged) ++next[columnRank[p.column] + 1];
  for (std::size_t r = 1; r < next.size(); ++r) next[r] += next[r - 1];
  std::vector<Entry> byColumn(sums.size() + merged.size());
  sums.forEach([&](std::uint32_t r, std::uint32_t c, double v) {
    byColumn[next[columnRank[c]]++] = Entry{r, c, v};
  });
  sums = PairSums();
  for (const PairSum& p : merged) byColumn[next[columnRank[p.column]]++] = Entry{p.row, p.column, p.value};
  merged = PairSumList();
  std::vector<std::size_t> at(places + 1, 0);
  for (const Entry& e : byColumn) ++at[place[rowOf(e.row)] + 1];
  for (std::size_t r = 1; r < at.size(); ++r) at[r] += at[r - 1];
  std::vector<Entry> out(byColumn.size());
  for (const Entry& e : byColumn) out[at[place[rowOf(e.row)]]++] = e;
  return out;
}

// Each host's list made as long as its entries, so that none grows by
// doubling (a month's run holds millions of them).
template <typename RowOf>
void reserveLists(const std::vector<Entry>& entries, const std::vector<DayDetail::Host*>& host,
                  RowOf rowOf, DayDetail::SortedSums DayDetail::Host::*list) {
  std::vector<std::uint32_t> count(host.size(), 0);
  for (const Entry& e : entries) ++count[rowOf(e.row)];
  for (std::size_t i = 0; i < host.size(); ++i) (host[i]->*list).reserve(count[i]);
}

}  // namespace

bool HostIdSums::localText(std::string_view address) const {
  const std::uint32_t number = ipToInt(address);
  for (const NetworkFilter& n : networks_) {
    if (networkContains(n, number)) return true;
  }
  return false;
}

std::uint32_t HostIdSums::hostDay(std::uint32_t date, std::uint32_t host) {
  if (host >= latest_.size()) {
    latest_.resize(std::max<std::size_t>(host + 1, latest_.size() * 2), kNone);
  }
  std::uint32_t& latest = latest_[host];
  if (latest != kNone && days_[latest].date == date) return latest;
  const std::uint64_t key = (std::uint64_t{date} << 32) | host;
  const IndexSlot& slot = index_.findOrAdd(
      spread(key), [key](const IndexSlot& s) { return s.key == key; },
      [&](IndexSlot& s) {
        s = IndexSlot{key, static_cast<std::uint32_t>(days_.size())};
        days_.push_back(Day{date, host});
      });
  return latest = slot.index;
}

void HostIdSums::mergeFrom(HostIdSums& other, const std::vector<std::uint32_t>& date,
                           const std::vector<std::uint32_t>& ip,
                           const std::vector<std::uint32_t>& sv) {
  std::vector<std::uint32_t> to(other.days_.size());
  for (std::size_t i = 0; i < other.days_.size(); ++i) {
    const Day& from = other.days_[i];
    to[i] = hostDay(date[from.date], ip[from.host]);
    Day& d = days_[to[i]];
    d.sent += from.sent;
    d.received += from.received;
    for (std::size_t h = 0; h < d.hours.size(); ++h) d.hours[h] += from.hours[h];
  }
  other.days_ = {};
  other.index_ = OpenTable<IndexSlot>();
  other.latest_ = {};
  // The other's sums join these when they are handed over (or before the
  // next addition): a list of exactly their size, where merging them into
  // the table here would grow it beside the other's.
  auto move = [&](PairSums& sums, PairSumList& merged, auto row, const std::vector<std::uint32_t>& column,
                  PairSumList& into) {
    into.reserve(into.size() + sums.size() + merged.size());
    sums.forEach([&](std::uint32_t r, std::uint32_t c, double v) {
      into.push_back(PairSum{row(r), column[c], v});
    });
    for (const PairSum& p : merged) into.push_back(PairSum{row(p.row), column[p.column], p.value});
    sums = PairSums();
    merged = PairSumList();
  };
  move(other.services_, other.mergedServices_, [&to](std::uint32_t r) { return to[r]; }, sv,
       mergedServices_);
  move(other.partners_, other.mergedPartners_,
       [&to](std::uint32_t r) { return to[r / 2] * 2 + r % 2; }, ip, mergedPartners_);
}

void HostIdSums::foldMergedSlow() {
  for (const PairSum& p : mergedServices_) services_.at(p.row, p.column) += p.value;
  for (const PairSum& p : mergedPartners_) partners_.at(p.row, p.column) += p.value;
  mergedServices_ = PairSumList();
  mergedPartners_ = PairSumList();
}

void HostIdSums::intoDays(const std::vector<DayDetail::Day*>& day, const KeyInterner& addresses,
                          const TextOrder& order, const KeyInterner& services,
                          const TextOrder& serviceOrder, bool cut) {
  if (days_.empty()) return;
  // Host days by date index, then by the host's text.
  std::vector<std::uint32_t> byPlace(days_.size());
  std::iota(byPlace.begin(), byPlace.end(), 0);
  std::sort(byPlace.begin(), byPlace.end(), [&](std::uint32_t a, std::uint32_t b) {
    const Day& x = days_[a];
    const Day& y = days_[b];
    return x.date != y.date ? x.date < y.date : order.rank[x.host] < order.rank[y.host];
  });
  std::vector<std::uint32_t> place(days_.size());
  for (std::uint32_t p = 0; p < byPlace.size(); ++p) place[byPlace[p]] = p;

  // The hosts into their dates, each date's in one block so none moves.
  std::vector<std::size_t> perDate(day.size(), 0);
  for (const Day& d : days_) ++perDate[d.date];
  for (std::size_t i = 0; i < day.size(); ++i) {
    day[i]->hosts.reserve(day[i]->hosts.size() + perDate[i]);
  }
  for (std::uint32_t i : byPlace) {
    const Day& d = days_[i];
    DayDetail::Host h;
    h.host = std::string(addresses.text(d.host));
    h.sent = d.sent;
    h.received = d.received;
    h.hours = d.hours;
    day[d.date]->hosts.push_back(std::move(h));
  }
  std::vector<DayDetail::Host*> host(days_.size());
  {
    std::vector<std::size_t> next(day.size(), 0);
    for (std::uint32_t i : byPlace) {
      const std::uint32_t date = days_[i].date;
      host[i] = &day[date]->hosts[day[date]->hosts.size() - perDate[date] + next[date]++];
    }
  }
  days_ = {};
  index_ = OpenTable<IndexSlot>();
  latest_ = {};

  {
    // A service's sums of merged readings come one after the other: whole
    // numbers (mergeFrom), so their sum is the same in any order.
    const std::vector<Entry> sorted = ordered(
        services_, mergedServices_, [](std::uint32_t r) { return r; }, place, place.size(),
        serviceOrder.rank);
    reserveLists(sorted, host, [](std::uint32_t r) { return r; }, &DayDetail::Host::services);
    const Entry* before = nullptr;
    for (const Entry& e : sorted) {
      DayDetail::Host& h = *host[e.row];
      if (before != nullptr && before->row == e.row && before->column == e.column) {
        h.services.back().second += e.value;
      } else {
        h.services.emplace_back(services.text(e.column), e.value);
      }
      before = &e;
    }
  }
  const std::vector<Entry> sorted = ordered(
      partners_, mergedPartners_, [](std::uint32_t r) { return r / 2; }, place, place.size(),
      order.rank);
  // A host's partners, summed over the partner's two cells (and the sums
  // merged in), then cut to the kept ones; only those become texts.
  const std::size_t keep = cut ? partnersKept_ : kAllPartners;
  std::vector<std::uint32_t> column;
  std::vector<double> bytes;
  std::vector<char> kept;
  const auto flush = [&](DayDetail::Host& h) {
    busiestPartners(bytes, keep, kept);
    std::size_t n = 0;
    for (char k : kept) n += k != 0;
    h.partners.reserve(n);
    for (std::size_t i = 0; i < column.size(); ++i) {
      if (kept[i]) {
        h.partners.emplace_back(addresses.text(column[i]), bytes[i]);
      } else {
        h.otherPartners += bytes[i];
      }
    }
    column.clear();
    bytes.clear();
  };
  // A partner's two cells come one after the other; their sum is the same
  // in either order.
  const Entry* before = nullptr;
  for (const Entry& e : sorted) {
    if (before != nullptr && before->row / 2 != e.row / 2) flush(*host[before->row / 2]);
    if (before != nullptr && before->row / 2 == e.row / 2 && before->column == e.column) {
      bytes.back() += e.value;
    } else {
      column.push_back(e.column);
      bytes.push_back(e.value);
    }
    before = &e;
  }
  if (before != nullptr) flush(*host[before->row / 2]);
}

}  // namespace loom
