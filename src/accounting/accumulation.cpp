#include "accounting/accumulation.h"

#include <algorithm>
#include <cmath>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "net/address_text.h"

namespace loom {

namespace {

// Hands the heap's free pages back to the system. The history's date sums
// are tens of MB per table, let go one table after another while the texts
// that replace them are made, and partly in the heaps of other threads,
// which this thread's allocations do not reuse.
void releaseFreedMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace

Accumulator::Accumulator(TrafficTables& t)
    : accS_{&t.accS}, accD_{&t.accD}, accSI_{&t.accSI}, accDI_{&t.accDI} {}

void Accumulator::add(Slot& slot, std::string_view row, std::string_view column,
                      std::string_view dienst, double bytes) {
  AddingRow& entry = slot.table->row(row);
  entry.cell(column) += bytes;
  entry.cell(SUMME) += bytes;
  AddingRow& summe = slot.table->row(SUMME);
  summe.cell(GESAMT) += bytes;
  summe.cell(dienst) += bytes;
}

void Accumulator::forward(const AccountingRecord& e) {
  add(accS_, e.SRCIP, e.DESTIP, e.DIENST, e.BYTES);
  add(accD_, e.DESTIP, e.SRCIP, e.DIENST, e.BYTES);
  add(accSI_, e.SRCIF, e.DESTIF, e.DIENST, e.BYTES);
  add(accDI_, e.DESTIF, e.SRCIF, e.DIENST, e.BYTES);
}

void Accumulator::reverse(const AccountingRecord& e) {
  add(accS_, e.DESTIP, e.SRCIP, e.DIENST, e.BYTES);
  add(accD_, e.SRCIP, e.DESTIP, e.DIENST, e.BYTES);
  add(accSI_, e.DESTIF, e.SRCIF, e.DIENST, e.BYTES);
  add(accDI_, e.SRCIF, e.DESTIF, e.DIENST, e.BYTES);
}

void accumulateForward(TrafficTables& tables, const AccountingRecord& eintrag) {
  Accumulator(tables).forward(eintrag);
}

void accumulateReverse(TrafficTables& tables, const AccountingRecord& eintrag) {
  Accumulator(tables).reverse(eintrag);
}

namespace {

// A port or interface without an id yet.
constexpr std::uint32_t kNoId = 0xFFFFFFFFu;

// The two keys that have a meaning of their own in a table get ids 0 and 1
// in every interner, so a record that carries one is told by its ids.
void reserveSpecialIds(KeyInterner& k) {
  k.intern(SUMME);
  k.intern(GESAMT);
}

}  // namespace

TrafficAccumulator::TrafficAccumulator(TrafficTables& tables, bool partnerCells, bool daySums,
                                       bool history)
    : tables_(tables), keys_(std::make_shared<Keys>()), partnerCells_(partnerCells),
      daySums_(daySums), history_(history) {
  reserveSpecialIds(keys_->addresses);
  reserveSpecialIds(keys_->interfaces);
  reserveSpecialIds(keys_->services);
}

void TrafficAccumulator::keepHosts(std::vector<NetworkFilter> networks,
                                   std::size_t partnersKept) {
  hosts_ = std::make_unique<HostIdSums>(std::move(networks), partnersKept);
}

void TrafficAccumulator::forward(const AccountingRecord& e) {
  if (daySums_) days_.add(e.DATE, e.BYTES);
  if (!literal_) add(e, true);
  // Added literally (also the record that made it switch): its date's
  // figures too.
  if (literal_) {
    if (history_) detail_.add(e, true);
    if (hosts_) detail_.addHosts(e, true, hosts_->localText(e.DESTIP));
    literal_->forward(e);
  }
}

void TrafficAccumulator::reverse(const AccountingRecord& e) {
  if (daySums_) days_.add(e.DATE, e.BYTES);
  if (!literal_) add(e, false);
  if (literal_) {
    if (history_) detail_.add(e, false);
    if (hosts_) detail_.addHosts(e, false, hosts_->localText(e.SRCIP));
    literal_->reverse(e);
  }
}

std::uint32_t TrafficAccumulator::quadId(std::uint32_t number) {
  return quadIds_.id(number, [&] { return keys_->addresses.intern(quadText(number)); });
}

// The id of a port written the usual way; its text, the number's, is made
// only for a port not seen before.
std::uint32_t TrafficAccumulator::portId(std::uint32_t port) {
  std::uint32_t& id = portIds_[port];
  if (id == kNoId) id = keys_->services.intern(std::to_string(port));
  return id;
}

// Interfaces are nearly always small numbers or the router itself: their
// ids are found without hashing.
std::uint32_t TrafficAccumulator::interfaceId(std::string_view text) {
  constexpr std::uint32_t kDirect = 1024;
  std::uint32_t number;
  std::size_t slot;
  if (canonicalPort(text, number) && number < kDirect) {
    slot = number + 1;
  } else if (text == kBrickInterface) {
    slot = 0;
  } else {
    return keys_->interfaces.intern(text);
  }
  if (interfaceIds_.empty()) interfaceIds_.assign(kDirect + 1, kNoId);
  std::uint32_t& id = interfaceIds_[slot];
  if (id == kNoId) id = keys_->interfaces.intern(text);
  return id;
}

namespace {

// Whether an address text is written the usual way, and its number then;
// read off the text unless the reader has done so.
bool quadOf(const AccountingRecord& e, bool source, std::uint32_t& number) {
  if (!e.quadsRead) return canonicalQuad(source ? e.SRCIP : e.DESTIP, number);
  number = source ? e.srcQuad : e.destQuad;
  return source ? e.srcIsQuad : e.destIsQuad;
}

}  // namespace

// Adds the record with the source (`forward`) or the destination as the
// accounted side, or, when one of its texts is "SUMME" or "GESAMT",
// switches to literal additions and leaves the record to them.
void TrafficAccumulator::add(const AccountingRecord& e, bool forward) {
  Keys& k = *keys_;
  std::uint32_t a = 0, o = 0;
  const bool aIsNumber = quadOf(e, forward, a);
  const bool oIsNumber = quadOf(e, !forward, o);
  if (!aIsNumber) a = k.addresses.intern(forward ? e.SRCIP : e.DESTIP);
  if (!oIsNumber) o = k.addresses.intern(forward ? e.DESTIP : e.SRCIP);
  const std::uint32_t ai = interfaceId(forward ? e.SRCIF : e.DESTIF);
  const std::uint32_t oi = interfaceId(forward ? e.DESTIF : e.SRCIF);
  // A port written the usual way is no special key and waits as its
  // number; the batch looks up its id.
  std::uint32_t sv;
  const bool svIsPort = canonicalPort(e.DIENST, sv);
  if (!svIsPort) sv = k.services.intern(e.DIENST);
  if ((!aIsNumber && a < kFirstPlainId) || (!oIsNumber && o < kFirstPlainId) ||
      ai < kFirstPlainId || oi < kFirstPlainId || (!svIsPort && sv < kFirstPlainId)) {
    copyIntoTables();
    literal_ = std::make_unique<Accumulator>(tables_);
    return;
  }
  const double b = e.BYTES;
  constexpr double kExactLimit = 9007199254740992.0;  // 2^53
  absoluteSum_ += std::fabs(b);
  if (!(b == std::trunc(b)) || !(absoluteSum_ <= kExactLimit)) orderFree_ = false;
  const std::uint32_t date = keepsDates() ? dateSums_.dateIndex(e.DATE) : 0;
  pending_.push_back(
      Pending{a, o, ai, oi, sv, aIsNumber, oIsNumber, svIsPort, forward, b, date, e.HOUR});
  // The id lookups of the batch are asked for now, a batch ahead of their
  // use, so that they are in the cache when it is added.
  if (aIsNumber) quadIds_.prefetch(a);
  if (oIsNumber) quadIds_.prefetch(o);
  if (svIsPort && !portIds_.empty()) __builtin_prefetch(&portIds_[sv]);
  if (pending_.size() == kBatch) addPending();
}

// One slot per id in every array, for ids interned so far.
void TrafficAccumulator::sizeArrays() {
  const Keys& k = *keys_;
  ensure(accIpSum_, k.addresses.size());
  ensure(othIpSum_, k.addresses.size());
  ensure(accIpSeen_, k.addresses.size());
  ensure(othIpSeen_, k.addresses.size());
  ensure(accIfSum_, k.interfaces.size());
  ensure(othIfSum_, k.interfaces.size());
  ensure(accIfSeen_, k.interfaces.size());
  ensure(othIfSeen_, k.interfaces.size());
  ensure(serviceSum_, k.services.size());
  ensure(serviceSeen_, k.services.size());
}

void TrafficAccumulator::addPending() {
  if (pending_.empty()) return;
  foldMergedPairs();
  if (portIds_.empty()) portIds_.assign(65536, kNoId);
  for (Pending& p : pending_) {
    if (p.aIsNumber) p.a = quadId(p.a);
    if (p.oIsNumber) p.o = quadId(p.o);
    if (p.svIsPort) p.sv = portId(p.sv);
  }
  sizeArrays();
  // The sums of a busy log's many addresses do not fit in the caches, nor
  // do those of its services, which are mostly the ports of the clients.
  for (const Pending& p : pending_) {
    __builtin_prefetch(&accIpSum_[p.a], 1);
    __builtin_prefetch(&othIpSum_[p.o], 1);
    __builtin_prefetch(&accIpSeen_[p.a], 1);
    __builtin_prefetch(&othIpSeen_[p.o], 1);
    __builtin_prefetch(&serviceSum_[p.sv], 1);
    __builtin_prefetch(&serviceSeen_[p.sv], 1);
  }
  if (partnerCells_) {
    for (const Pending& p : pending_) ipPairs_.prefetch(p.a, p.o);
  }
  if (history_) {
    DateIdSums& d = dateSums_;
    for (const Pending& p : pending_) {
      d.accIp.prefetch(p.date, p.a);
      d.othIp.prefetch(p.date, p.o);
    }
    for (const Pending& p : pending_) {
      const double b = p.bytes;
      d.bytes[p.date] += b;
      if (p.hour >= 0 && p.hour < 24) d.hours[p.date][static_cast<std::size_t>(p.hour)] += b;
      d.accIp.at(p.date, p.a) += b;
      d.othIp.at(p.date, p.o) += b;
      d.accIf.at(p.date, p.ai) += b;
      d.othIf.at(p.date, p.oi) += b;
      d.services.at(p.date, p.sv) += b;
    }
  }
  if (hosts_) addHostSums();
  // In a local: the stores into the arrays could otherwise alias it.
  double gesamt = gesamt_;
  for (const Pending& p : pending_) {
    const double b = p.bytes;
    if (partnerCells_) {
      ipPairs_.at(p.a, p.o) += b;
      ifPairs_.at(p.ai, p.oi) += b;
    }
    accIpSum_[p.a] += b;
    othIpSum_[p.o] += b;
    accIfSum_[p.ai] += b;
    othIfSum_[p.oi] += b;
    accIpSeen_[p.a] = othIpSeen_[p.o] = accIfSeen_[p.ai] = othIfSeen_[p.oi] = 1;
    gesamt += b;
    serviceSum_[p.sv] += b;
    serviceSeen_[p.sv] = 1;
  }
  gesamt_ = gesamt;
  pending_.clear();
  any_ = true;
}

// The batch's additions to its hosts: the accounted address, and the other
// one when it is local. Each host's figures are looked up and asked for
// first, then added in record order.
void TrafficAccumulator::addHostSums() {
  HostIdSums& h = *hosts_;
  h.foldMerged();
  constexpr std::uint32_t kNotLocal = 0xFFFFFFFFu;
  std::array<std::uint32_t, kBatch> accounted, other;
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    const Pending& p = pending_[i];
    accounted[i] = h.hostDay(p.date, p.a);
    other[i] = h.local(p.o, keys_->addresses) ? h.hostDay(p.date, p.o) : kNotLocal;
    h.prefetch(accounted[i], p.o, p.sv, 0);
    if (other[i] != kNotLocal) h.prefetch(other[i], p.a, p.sv, 1);
  }
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    const Pending& p = pending_[i];
    h.add(accounted[i], p.o, p.sv, p.hour, p.bytes, p.forward, 0);
    if (other[i] != kNotLocal) h.add(other[i], p.a, p.sv, p.hour, p.bytes, !p.forward, 1);
  }
}

// Pair sums merged in are added to the cells before anything else is:
// every cell then sees its sums in the order of the log.
void TrafficAccumulator::foldMergedPairs() {
  for (const PairSum& p : mergedIpPairs_) ipPairs_.at(p.row, p.column) += p.value;
  for (const PairSum& p : mergedIfPairs_) ifPairs_.at(p.row, p.column) += p.value;
  mergedIpPairs_ = PairSumList();
  mergedIfPairs_ = PairSumList();
}

// The sums so far, written into the tables cell by cell.
void TrafficAccumulator::copyIntoTables() {
  addPending();
  if (!any_) return;
  const Keys& k = *keys_;
  TrafficTables& t = tables_;
  ipPairs_.forEach([&](std::uint32_t a, std::uint32_t o, double v) {
    t.accS.row(k.addresses.text(a)).cell(k.addresses.text(o)) = v;
    t.accD.row(k.addresses.text(o)).cell(k.addresses.text(a)) = v;
  });
  ifPairs_.forEach([&](std::uint32_t a, std::uint32_t o, double v) {
    t.accSI.row(k.interfaces.text(a)).cell(k.interfaces.text(o)) = v;
    t.accDI.row(k.interfaces.text(o)).cell(k.interfaces.text(a)) = v;
  });
  // Sums merged in since come after them.
  for (const PairSum& p : mergedIpPairs_) {
    t.accS.row(k.addresses.text(p.row)).cell(k.addresses.text(p.column)) += p.value;
    t.accD.row(k.addresses.text(p.column)).cell(k.addresses.text(p.row)) += p.value;
  }
  for (const PairSum& p : mergedIfPairs_) {
    t.accSI.row(k.interfaces.text(p.row)).cell(k.interfaces.text(p.column)) += p.value;
    t.accDI.row(k.interfaces.text(p.column)).cell(k.interfaces.text(p.row)) += p.value;
  }
  mergedIpPairs_.clear();
  mergedIfPairs_.clear();
  auto subtotals = [&](const KeyInterner& keys, const std::vector<char>& seen,
                       const std::vector<double>& sum, TrafficTable& table) {
    for (std::uint32_t id = kFirstPlainId; id < seen.size(); ++id) {
      if (seen[id]) table.row(keys.text(id)).cell(SUMME) = sum[id];
    }
  };
  subtotals(k.addresses, accIpSeen_, accIpSum_, t.accS);
  subtotals(k.addresses, othIpSeen_, othIpSum_, t.accD);
  subtotals(k.interfaces, accIfSeen_, accIfSum_, t.accSI);
  subtotals(k.interfaces, othIfSeen_, othIfSum_, t.accDI);
  for (TrafficTable* table : {&t.accS, &t.accD, &t.accSI, &t.accDI}) {
    AddingRow& summe = table->row(SUMME);
    summe.cell(GESAMT) = gesamt_;
    for (std::uint32_t id = kFirstPlainId; id < serviceSeen_.size(); ++id) {
      if (serviceSeen_[id]) summe.cell(k.services.text(id)) = serviceSum_[id];
    }
  }
  any_ = false;
}

void TrafficAccumulator::mergeFrom(TrafficAccumulator& other) {
  addPending();
  other.addPending();
  // Exact under the same condition as the table sums: the days are sums of
  // the same whole numbers.
  days_.mergeFrom(other.days_);
  detail_.mergeFrom(other.detail_);
  if (!other.any_) return;
  Keys& k = *keys_;
  const Keys& ok = *other.keys_;
  // Addresses and ports written the usual way find their ids here by their
  // numbers, as the records do, without hashing their texts; the other
  // keys by their texts.
  auto idMap = [](const KeyInterner& from, KeyInterner& to, std::vector<std::uint32_t> map) {
    map.resize(from.size(), kNoId);
    for (std::uint32_t id = 0; id < from.size(); ++id) {
      if (map[id] == kNoId) map[id] = to.intern(from.text(id));
    }
    return map;
  };
  std::vector<std::uint32_t> quads(ok.addresses.size(), kNoId);
  other.quadIds_.forEach(
      [&](std::uint32_t number, std::uint32_t id) { quads[id] = quadId(number); });
  std::vector<std::uint32_t> ports(ok.services.size(), kNoId);
  if (portIds_.empty()) portIds_.assign(65536, kNoId);
  for (std::uint32_t port = 0; port < other.portIds_.size(); ++port) {
    if (other.portIds_[port] != kNoId) ports[other.portIds_[port]] = portId(port);
  }
  const std::vector<std::uint32_t> ip = idMap(ok.addresses, k.addresses, std::move(quads));
  const std::vector<std::uint32_t> itf = idMap(ok.interfaces, k.interfaces, {});
  const std::vector<std::uint32_t> sv = idMap(ok.services, k.services, std::move(ports));
  sizeArrays();
  auto mergeSums = [](const std::vector<std::uint32_t>& map, const std::vector<double>& fromSum,
                      const std::vector<char>& fromSeen, std::vector<double>& toSum,
                      std::vector<char>& toSeen) {
    for (std::uint32_t id = kFirstPlainId; id < fromSeen.size(); ++id) {
      if (!fromSeen[id]) continue;
      toSum[map[id]] += fromSum[id];
      toSeen[map[id]] = 1;
    }
  };
  mergeSums(ip, other.accIpSum_, other.accIpSeen_, accIpSum_, accIpSeen_);
  mergeSums(ip, other.othIpSum_, other.othIpSeen_, othIpSum_, othIpSeen_);
  mergeSums(itf, other.accIfSum_, other.accIfSeen_, accIfSum_, accIfSeen_);
  mergeSums(itf, other.othIfSum_, other.othIfSeen_, othIfSum_, othIfSeen_);
  mergeSums(sv, other.serviceSum_, other.serviceSeen_, serviceSum_, serviceSeen_);
  if (keepsDates()) mergeDateSums(other, ip, itf, sv);
  // The pair sums are not added into this table one by one: they join the
  // others when the rows are built, and equal pairs are added up there.
  auto movePairs = [](PairSums& sums, PairSumList& merged,
                      const std::vector<std::uint32_t>& map, PairSumList& to) {
    to.reserve(to.size() + sums.size() + merged.size());
    sums.forEach([&](std::uint32_t a, std::uint32_t o, double v) {
      to.push_back(PairSum{map[a], map[o], v});
    });
    for (const PairSum& p : merged) to.push_back(PairSum{map[p.row], map[p.column], p.value});
    sums = PairSums();
    merged = PairSumList();
  };
  movePairs(other.ipPairs_, other.mergedIpPairs_, ip, mergedIpPairs_);
  movePairs(other.ifPairs_, other.mergedIfPairs_, itf, mergedIfPairs_);
  gesamt_ += other.gesamt_;
  absoluteSum_ += other.absoluteSum_;
  any_ = true;
}

void TrafficAccumulator::mergeDateSums(TrafficAccumulator& other,
                                       const std::vector<std::uint32_t>& ip,
                                       const std::vector<std::uint32_t>& itf,
                                       const std::vector<std::uint32_t>& sv) {
  DateIdSums& from = other.dateSums_;
  DateIdSums& to = dateSums_;
  std::vector<std::uint32_t> date(from.dates.size());
  for (std::uint32_t i = 0; i < from.dates.size(); ++i) {
    date[i] = to.dateIndex(from.dates[i]);
    to.bytes[date[i]] += from.bytes[i];
    for (std::size_t h = 0; h < 24; ++h) to.hours[date[i]][h] += from.hours[i][h];
  }
  // Each of the other's tables let go once merged.
  auto merge = [&date](PairSums& sums, const std::vector<std::uint32_t>& ids, PairSums& into) {
    sums.forEach([&](std::uint32_t d, std::uint32_t id, double v) { into.at(date[d], ids[id]) += v; });
    sums = PairSums();
    releaseFreedMemory();
  };
  if (hosts_ && other.hosts_) hosts_->mergeFrom(*other.hosts_, date, ip, sv);
  merge(from.accIp, ip, to.accIp);
  merge(from.othIp, ip, to.othIp);
  merge(from.accIf, itf, to.accIf);
  merge(from.othIf, itf, to.othIf);
  merge(from.services, sv, to.services);
}

// The sums on ids as texts, sorted, in the history's figures of each date.
void TrafficAccumulator::dateSumsIntoDetail() {
  DateIdSums& d = dateSums_;
  if (d.dates.empty()) return;
  // The slices' accumulators are gone by now, their memory still the heap's.
  releaseFreedMemory();
  const Keys& k = *keys_;
  std::vector<DayDetail::Day*> day(d.dates.size());
  for (std::uint32_t i = 0; i < d.dates.size(); ++i) {
    day[i] = &detail_.dayOf(d.dates[i]);
    day[i]->bytes += d.bytes[i];
    for (std::size_t h = 0; h < 24; ++h) day[i]->hours[h] += d.hours[i][h];
  }
  // Each date's sums in the byte-wise order of their texts, without
  // comparing: the sums are laid out key by key in the keys' text order
  // (counting them per key first), then handed to their dates in that
  // order. Each table's sums are let go once they are texts.
  struct Entry {
    std::uint32_t date, id;
    double value;
  };
  auto into = [&day](PairSums& sums, const KeyInterner& keys, const TextOrder& order,
                     DayDetail::SortedSums DayDetail::Day::*list, std::size_t table) {
    auto to = [&](std::uint32_t date) -> DayDetail::SortedSums& {
      return list ? day[date]->*list : day[date]->keys[table];
    };
    std::vector<std::uint32_t> next(order.rank.size() + 1, 0);
    std::vector<std::size_t> perDate(day.size(), 0);
    sums.forEach([&](std::uint32_t date, std::uint32_t id, double) {
      ++next[order.rank[id] + 1];
      ++perDate[date];
    });
    for (std::size_t r = 1; r < next.size(); ++r) next[r] += next[r - 1];
    std::vector<Entry> entries(sums.size());
    sums.forEach([&](std::uint32_t date, std::uint32_t id, double v) {
      entries[next[order.rank[id]]++] = Entry{date, id, v};
    });
    sums = PairSums();
    for (std::uint32_t date = 0; date < day.size(); ++date) {
      DayDetail::SortedSums& sorted = to(date);
      sorted.reserve(sorted.size() + perDate[date]);
    }
    for (const Entry& e : entries) to(e.date).emplace_back(keys.text(e.id), e.value);
    releaseFreedMemory();
  };
  // Each interner's texts are put in order once.
  const TextOrder services = orderTexts(k.services);
  const TextOrder addresses = orderTexts(k.addresses);
  // The largest first: what it lets go makes room for the texts of the rest.
  into(d.services, k.services, services, &DayDetail::Day::services, 0);
  into(d.accIp, k.addresses, addresses, nullptr, 0);
  into(d.othIp, k.addresses, addresses, nullptr, 1);
  const TextOrder interfaces = orderTexts(k.interfaces);
  into(d.accIf, k.interfaces, interfaces, nullptr, 2);
  into(d.othIf, k.interfaces, interfaces, nullptr, 3);
  dateSums_ = DateIdSums();
  if (hosts_) {
    // Cut on ids unless literal additions still join the hosts' partners
    // (finish() cuts them then).
    hosts_->intoDays(day, k.addresses, addresses, k.services, services, literal_ == nullptr);
    releaseFreedMemory();
  }
}

void TrafficAccumulator::finish() {
  if (daySums_) tables_.days = std::move(days_);
  if (keepsDates()) {
    addPending();
    dateSumsIntoDetail();
    detail_.finish();
    if (hosts_ && literal_ && hosts_->partnersKept() != kAllPartners) {
      detail_.cutPartners(hosts_->partnersKept());
    }
    tables_.detail = std::move(detail_);
  }
  if (literal_) return;
  addPending();
  if (!any_) return;
  const Keys& k = *keys_;
  const std::vector<TrafficCell> summeRow =
      summeCells(k.services, orderTexts(k.services), serviceSum_, serviceSeen_, gesamt_);
  auto build = [&](PairSums& sums, PairSumList& merged, const KeyInterner& keys,
                   const std::vector<double>& rowSum, const std::vector<char>& rowSeen,
                   const std::vector<double>& columnSum, const std::vector<char>& columnSeen,
                   TrafficTable& byRow, TrafficTable& byColumn) {
    const TextOrder order = orderTexts(keys);
    if (!partnerCells_) {
      byRow.assignSorted(subtotalRows(keys, order, rowSum, rowSeen, summeRow), keys_);
      byColumn.assignSorted(subtotalRows(keys, order, columnSum, columnSeen, summeRow), keys_);
      return;
    }
    PairSumList pairs = std::move(merged);
    pairs.reserve(pairs.size() + sums.size());
    sums.forEach([&](std::uint32_t r, std::uint32_t c, double v) {
      pairs.push_back(PairSum{r, c, v});
    });
    sums = PairSums();
    std::vector<TrafficRow> rows, columns;
    buildPairTables(std::move(pairs), keys, order, rowSum, columnSum, summeRow, rows, columns);
    byRow.assignSorted(std::move(rows), keys_);
    byColumn.assignSorted(std::move(columns), keys_);
  };
  build(ipPairs_, mergedIpPairs_, k.addresses, accIpSum_, accIpSeen_, othIpSum_, othIpSeen_,
        tables_.accS, tables_.accD);
  build(ifPairs_, mergedIfPairs_, k.interfaces, accIfSum_, accIfSeen_, othIfSum_, othIfSeen_,
        tables_.accSI, tables_.accDI);
}

}  // namespace loom
