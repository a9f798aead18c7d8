#include "accounting/accumulation.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace loom {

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

// The two keys that have a meaning of their own in a table get ids 0 and 1
// in every interner, so a record that carries one is told by its ids.
constexpr std::uint32_t kFirstPlainId = 2;

void reserveSpecialIds(KeyInterner& k) {
  k.intern(SUMME);
  k.intern(GESAMT);
}

// Byte-wise rank of every id's text, so sorting compares integers.
std::vector<std::uint32_t> ranks(const KeyInterner& k) {
  std::vector<std::uint32_t> order(k.size());
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(),
            [&](std::uint32_t a, std::uint32_t b) { return k.text(a) < k.text(b); });
  std::vector<std::uint32_t> rank(k.size());
  for (std::uint32_t r = 0; r < order.size(); ++r) rank[order[r]] = r;
  return rank;
}

// Inserts a cell of a fixed key ("SUMME", "GESAMT") at its place in
// cells that are sorted and never hold that key themselves.
void insertSorted(std::vector<TrafficCell>& cells, std::string_view key, double value) {
  auto at = std::lower_bound(cells.begin(), cells.end(), key,
                             [](const TrafficCell& c, std::string_view k) { return c.key < k; });
  cells.insert(at, TrafficCell{key, value});
}

struct PairEntry {
  std::uint64_t order;  // rank of the row, then rank of the column
  std::uint32_t row, column;
  double value;
};

// Builds the sorted rows of a table from pair sums, the subtotal of each
// row, and the "SUMME" row.
std::vector<TrafficRow> buildRows(std::vector<PairEntry>& pairs, const KeyInterner& keys,
                                  const std::vector<double>& subtotal,
                                  std::vector<TrafficCell> summeRow) {
  // Rows by counting (ranks are dense), then each row's few cells by sort:
  // much faster than one sort of all pairs.
  {
    std::vector<std::size_t> start(keys.size() + 1, 0);
    for (const PairEntry& p : pairs) ++start[(p.order >> 32) + 1];
    for (std::size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
    std::vector<PairEntry> byRow(pairs.size());
    for (const PairEntry& p : pairs) byRow[start[p.order >> 32]++] = p;
    pairs.swap(byRow);
    std::size_t i = 0;
    while (i < pairs.size()) {
      std::size_t j = i + 1;
      while (j < pairs.size() && pairs[j].row == pairs[i].row) ++j;
      std::sort(pairs.begin() + static_cast<std::ptrdiff_t>(i),
                pairs.begin() + static_cast<std::ptrdiff_t>(j),
                [](const PairEntry& a, const PairEntry& b) { return a.order < b.order; });
      i = j;
    }
  }
  std::vector<TrafficRow> rows;
  std::size_t i = 0;
  while (i < pairs.size()) {
    const std::uint32_t row = pairs[i].row;
    std::vector<TrafficCell> cells;
    std::size_t j = i;
    while (j < pairs.size() && pairs[j].row == row) ++j;
    cells.reserve(j - i + 1);
    for (; i < j; ++i) cells.push_back(TrafficCell{keys.text(pairs[i].column), pairs[i].value});
    insertSorted(cells, SUMME, subtotal[row]);
    rows.emplace_back(keys.text(row), std::move(cells));
  }
  if (!rows.empty()) {
    auto at = std::lower_bound(rows.begin(), rows.end(), SUMME,
                               [](const TrafficRow& r, std::string_view k) { return r.key() < k; });
    rows.insert(at, TrafficRow(SUMME, std::move(summeRow)));
  }
  return rows;
}

// Rows holding only their subtotal, and the "SUMME" row.
std::vector<TrafficRow> subtotalRows(const KeyInterner& keys,
                                     const std::vector<std::uint32_t>& rank,
                                     const std::vector<double>& sum, const std::vector<char>& seen,
                                     std::vector<TrafficCell> summeRow) {
  std::vector<std::uint32_t> ids;
  for (std::uint32_t id = kFirstPlainId; id < seen.size(); ++id) {
    if (seen[id]) ids.push_back(id);
  }
  std::sort(ids.begin(), ids.end(),
            [&](std::uint32_t a, std::uint32_t b) { return rank[a] < rank[b]; });
  std::vector<TrafficRow> rows;
  rows.reserve(ids.size() + 1);
  for (std::uint32_t id : ids) {
    rows.emplace_back(keys.text(id), std::vector<TrafficCell>{TrafficCell{SUMME, sum[id]}});
  }
  if (!rows.empty()) {
    auto at = std::lower_bound(rows.begin(), rows.end(), SUMME,
                               [](const TrafficRow& r, std::string_view k) { return r.key() < k; });
    rows.insert(at, TrafficRow(SUMME, std::move(summeRow)));
  }
  return rows;
}

}  // namespace

TrafficAccumulator::TrafficAccumulator(TrafficTables& tables, bool partnerCells, bool daySums)
    : tables_(tables), keys_(std::make_shared<Keys>()), partnerCells_(partnerCells),
      daySums_(daySums) {
  reserveSpecialIds(keys_->addresses);
  reserveSpecialIds(keys_->interfaces);
  reserveSpecialIds(keys_->services);
}

void TrafficAccumulator::forward(const AccountingRecord& e) {
  if (daySums_) days_.add(e.DATE, e.BYTES);
  if (literal_) return literal_->forward(e);
  add(e, e.SRCIP, e.DESTIP, e.SRCIF, e.DESTIF);
  if (literal_) literal_->forward(e);
}

void TrafficAccumulator::reverse(const AccountingRecord& e) {
  if (daySums_) days_.add(e.DATE, e.BYTES);
  if (literal_) return literal_->reverse(e);
  add(e, e.DESTIP, e.SRCIP, e.DESTIF, e.SRCIF);
  if (literal_) literal_->reverse(e);
}

std::uint32_t TrafficAccumulator::quadId(std::uint32_t number) {
  std::uint32_t& id = quadIds_.at(number);
  if (id == NumberIds::kNone) id = keys_->addresses.intern(quadText(number));
  return id;
}

std::uint32_t TrafficAccumulator::serviceId(std::string_view text) {
  std::uint32_t port;
  if (!canonicalPort(text, port)) return keys_->services.intern(text);
  if (portIds_.empty()) portIds_.assign(65536, NumberIds::kNone);
  std::uint32_t& id = portIds_[port];
  if (id == NumberIds::kNone) id = keys_->services.intern(text);
  return id;
}

// Adds the record, or, when one of its texts is "SUMME" or "GESAMT",
// switches to literal additions and leaves the record to them.
void TrafficAccumulator::add(const AccountingRecord& e, std::string_view accIp,
                             std::string_view othIp, std::string_view accIf,
                             std::string_view othIf) {
  Keys& k = *keys_;
  std::uint32_t a = 0, o = 0;
  const bool aIsNumber = canonicalQuad(accIp, a);
  const bool oIsNumber = canonicalQuad(othIp, o);
  if (!aIsNumber) a = k.addresses.intern(accIp);
  if (!oIsNumber) o = k.addresses.intern(othIp);
  const std::uint32_t ai = k.interfaces.intern(accIf);
  const std::uint32_t oi = k.interfaces.intern(othIf);
  const std::uint32_t sv = serviceId(e.DIENST);
  if ((!aIsNumber && a < kFirstPlainId) || (!oIsNumber && o < kFirstPlainId) ||
      ai < kFirstPlainId || oi < kFirstPlainId || sv < kFirstPlainId) {
    copyIntoTables();
    literal_ = std::make_unique<Accumulator>(tables_);
    return;
  }
  const double b = e.BYTES;
  constexpr double kExactLimit = 9007199254740992.0;  // 2^53
  absoluteSum_ += std::fabs(b);
  if (!(b == std::trunc(b)) || !(absoluteSum_ <= kExactLimit)) orderFree_ = false;
  pending_.push_back(Pending{a, o, ai, oi, sv, aIsNumber, oIsNumber, b});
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
  for (const Pending& p : pending_) {
    if (p.aIsNumber) quadIds_.prefetch(p.a);
    if (p.oIsNumber) quadIds_.prefetch(p.o);
  }
  for (Pending& p : pending_) {
    if (p.aIsNumber) p.a = quadId(p.a);
    if (p.oIsNumber) p.o = quadId(p.o);
  }
  sizeArrays();
  if (partnerCells_) {
    for (const Pending& p : pending_) ipPairs_.prefetch(p.a, p.o);
  }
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
    gesamt_ += b;
    serviceSum_[p.sv] += b;
    serviceSeen_[p.sv] = 1;
  }
  pending_.clear();
  any_ = true;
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
  if (!other.any_) return;
  Keys& k = *keys_;
  const Keys& ok = *other.keys_;
  auto idMap = [](const KeyInterner& from, KeyInterner& to) {
    std::vector<std::uint32_t> map(from.size());
    for (std::uint32_t id = 0; id < from.size(); ++id) map[id] = to.intern(from.text(id));
    return map;
  };
  const std::vector<std::uint32_t> ip = idMap(ok.addresses, k.addresses);
  const std::vector<std::uint32_t> itf = idMap(ok.interfaces, k.interfaces);
  const std::vector<std::uint32_t> sv = idMap(ok.services, k.services);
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
  other.ipPairs_.forEach([&](std::uint32_t a, std::uint32_t o, double v) {
    ipPairs_.at(ip[a], ip[o]) += v;
  });
  other.ifPairs_.forEach([&](std::uint32_t a, std::uint32_t o, double v) {
    ifPairs_.at(itf[a], itf[o]) += v;
  });
  gesamt_ += other.gesamt_;
  absoluteSum_ += other.absoluteSum_;
  any_ = true;
}

void TrafficAccumulator::finish() {
  if (daySums_) tables_.days = std::move(days_);
  if (literal_) return;
  addPending();
  if (!any_) return;
  const Keys& k = *keys_;
  const std::vector<std::uint32_t> addressRank = ranks(k.addresses);
  const std::vector<std::uint32_t> interfaceRank = ranks(k.interfaces);

  std::vector<TrafficCell> summeRow;
  for (std::uint32_t id = kFirstPlainId; id < serviceSeen_.size(); ++id) {
    if (serviceSeen_[id]) summeRow.push_back(TrafficCell{k.services.text(id), serviceSum_[id]});
  }
  std::sort(summeRow.begin(), summeRow.end(),
            [](const TrafficCell& a, const TrafficCell& b) { return a.key < b.key; });
  insertSorted(summeRow, GESAMT, gesamt_);

  auto build = [&](const PairSums& sums, const KeyInterner& keys,
                   const std::vector<std::uint32_t>& rank, const std::vector<double>& rowSum,
                   const std::vector<char>& rowSeen, const std::vector<double>& columnSum,
                   const std::vector<char>& columnSeen, TrafficTable& byRow,
                   TrafficTable& byColumn) {
    if (!partnerCells_) {
      byRow.assignSorted(subtotalRows(keys, rank, rowSum, rowSeen, summeRow), keys_);
      byColumn.assignSorted(subtotalRows(keys, rank, columnSum, columnSeen, summeRow), keys_);
      return;
    }
    std::vector<PairEntry> pairs;
    pairs.reserve(sums.size());
    sums.forEach([&](std::uint32_t r, std::uint32_t c, double v) {
      pairs.push_back(PairEntry{(std::uint64_t{rank[r]} << 32) | rank[c], r, c, v});
    });
    byRow.assignSorted(buildRows(pairs, keys, rowSum, summeRow), keys_);
    for (PairEntry& p : pairs) {
      std::swap(p.row, p.column);
      p.order = (std::uint64_t{rank[p.row]} << 32) | rank[p.column];
    }
    byColumn.assignSorted(buildRows(pairs, keys, columnSum, summeRow), keys_);
  };
  build(ipPairs_, k.addresses, addressRank, accIpSum_, accIpSeen_, othIpSum_, othIpSeen_,
        tables_.accS, tables_.accD);
  build(ifPairs_, k.interfaces, interfaceRank, accIfSum_, accIfSeen_, othIfSum_, othIfSeen_,
        tables_.accSI, tables_.accDI);
}

}  // namespace loom
