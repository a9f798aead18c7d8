#pragma once
// The local hosts' figures of every record date, on key ids: per (date,
// host) the sent and received bytes and the bytes by hour, per (date, host,
// service) and per (date, host, partner) the bytes. TrafficAccumulator adds
// to them beside the tables and hands them to DayDetail as texts.
//
// A host's partner is summed apart by the host's side of the addition, the
// accounted one (its accS cell) and the other one (its accD cell), and the
// two are added only when handed over: a partner's bytes are then those of
// the two cells to the bit, whatever the byte counts.
//
// A month of a busy network holds millions of (host, date, partner) sums,
// most of the run's memory: the sums of another reading merged in wait as
// a plain list rather than growing the table beside the other's, and the
// partners are cut to the kept ones on ids, before any becomes a text.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "tables/day_detail.h"
#include "accounting/key_interner.h"
#include "net/network_filter.h"
#include "accounting/open_table.h"
#include "accounting/pair_sums.h"
#include "accounting/sorted_rows.h"

namespace loom {

class HostIdSums {
 public:
  // An address is local when one of `networks` holds it; each host and
  // date keeps `partnersKept` partners by name (cutPartners).
  HostIdSums(std::vector<NetworkFilter> networks, std::size_t partnersKept)
      : networks_(std::move(networks)), partnersKept_(partnersKept) {}

  // Whether an address text lies in an account network (read as the
  // network filters read it).
  bool localText(std::string_view address) const;
  // The same for an address id of `addresses`, worked out once per id.
  bool local(std::uint32_t id, const KeyInterner& addresses) {
    if (id >= local_.size()) local_.resize(std::max<std::size_t>(id + 1, local_.size() * 2), 0);
    char& known = local_[id];
    if (known == 0) known = localText(addresses.text(id)) ? 1 : 2;
    return known == 1;
  }

  // The index of the figures of `host` on `date`, made when new.
  std::uint32_t hostDay(std::uint32_t date, std::uint32_t host);
  // Asks for the cells an add() of the same host day will touch.
  void prefetch(std::uint32_t hostDay, std::uint32_t partner, std::uint32_t service,
                unsigned side) const {
    __builtin_prefetch(&days_[hostDay]);
    partners_.prefetch(hostDay * 2 + side, partner);
    services_.prefetch(hostDay, service);
  }
  // One addition: `sent` when the host is the record's source; `side` 0
  // when it is the accounted address, 1 when it is the other one; `hour`
  // -1 when the line has none.
  void add(std::uint32_t hostDay, std::uint32_t partner, std::uint32_t service, int hour,
           double bytes, bool sent, unsigned side) {
    Day& d = days_[hostDay];
    (sent ? d.sent : d.received) += bytes;
    if (hour >= 0 && hour < 24) d.hours[static_cast<std::size_t>(hour)] += bytes;
    services_.at(hostDay, service) += bytes;
    partners_.at(hostDay * 2 + side, partner) += bytes;
  }

  // Adds the sums of `other`, whose date indexes, address ids and service
  // ids are mapped to these by `date`, `ip` and `sv`; `other` is emptied.
  // Only for sums of whole numbers (orderFree): the service and partner
  // sums merged in are added when handed over, in another order.
  void mergeFrom(HostIdSums& other, const std::vector<std::uint32_t>& date,
                 const std::vector<std::uint32_t>& ip, const std::vector<std::uint32_t>& sv);
  // The sums merged in added to the table, before any further addition.
  void foldMerged() {
    if (!mergedServices_.empty() || !mergedPartners_.empty()) foldMergedSlow();
  }

  // The sums as texts into the hosts of their dates (`day` by date index),
  // hosts by address text, services and partners by their texts; the sums
  // are let go. With `cut` the partners are cut to the kept ones first.
  // `addressOrder` and `serviceOrder` are the text orders of the two.
  void intoDays(const std::vector<DayDetail::Day*>& day, const KeyInterner& addresses,
                const TextOrder& addressOrder, const KeyInterner& services,
                const TextOrder& serviceOrder, bool cut);
  std::size_t partnersKept() const { return partnersKept_; }

 private:
  struct Day {
    std::uint32_t date;
    std::uint32_t host;
    double sent = 0;
    double received = 0;
    std::array<double, 24> hours{};
  };
  struct IndexSlot {
    std::uint64_t key;  // date << 32 | host
    std::uint32_t index;
    static IndexSlot none() { return IndexSlot{~std::uint64_t{0}, 0}; }
    bool empty() const { return key == ~std::uint64_t{0}; }
    std::uint64_t hash() const { return spread(key); }
  };
  static std::uint64_t spread(std::uint64_t k) {
    k ^= k >> 31;
    k *= 0x9E3779B97F4A7C15ULL;
    k ^= k >> 29;
    return k;
  }

  void foldMergedSlow();

  std::vector<NetworkFilter> networks_;
  std::size_t partnersKept_;
  std::vector<char> local_;  // by address id: 0 not worked out yet, 1 local, 2 not
  std::vector<Day> days_;
  OpenTable<IndexSlot> index_;
  // By address id, the index of its latest host day: the lines of a log
  // come day after day, so this is nearly always the one asked for.
  std::vector<std::uint32_t> latest_;
  PairSums services_;  // (host day, service id)
  PairSums partners_;  // (host day * 2 + side, partner address id)
  // The sums of other readings merged in, on these rows and ids.
  PairSumList mergedServices_, mergedPartners_;
};

}  // namespace loom
