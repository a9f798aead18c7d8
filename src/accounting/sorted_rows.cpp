#include "accounting/sorted_rows.h"

#include <algorithm>

namespace loom {

namespace {

// Eight bytes of `text` from `at` on as one number, the first byte highest
// and 0 past the end: comparing two such numbers compares the bytes as
// unsigned values, as text comparison does.
std::uint64_t packed(std::string_view text, std::size_t at) {
  std::uint64_t w = 0;
  for (std::size_t i = at; i < at + 8; ++i) {
    w = (w << 8) | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0u);
  }
  return w;
}

bool seenId(const std::vector<char>& seen, std::uint32_t id) {
  return id < seen.size() && seen[id];
}

// A stable counting sort of `from` into `to` by the row rank (`byRow`) or
// the column rank; ranks are dense and below `count`.
void countingSort(const PairSumList& from, PairSumList& to, std::size_t count,
                  bool byRow) {
  std::vector<std::size_t> start(count + 1, 0);
  for (const PairSum& p : from) ++start[(byRow ? p.row : p.column) + 1];
  for (std::size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
  to.resize(from.size());
  for (const PairSum& p : from) to[start[byRow ? p.row : p.column]++] = p;
}

// The rows of a table from pair sums on ranks, sorted by their leading rank
// (the row's) and then the other (the cell's). The "SUMME" cell and row go
// where the rank of "SUMME" puts them.
std::vector<TrafficRow> rowsOf(const PairSumList& pairs, bool rowLeads,
                               const KeyInterner& keys, const TextOrder& order,
                               const std::vector<double>& subtotal,
                               const std::vector<TrafficCell>& summeRow) {
  const std::uint32_t summeRank = order.rank[kSummeId];
  auto lead = [rowLeads](const PairSum& p) { return rowLeads ? p.row : p.column; };
  auto other = [rowLeads](const PairSum& p) { return rowLeads ? p.column : p.row; };
  std::vector<TrafficRow> rows;
  bool summeRowPlaced = false;
  std::size_t i = 0;
  while (i < pairs.size()) {
    const std::uint32_t r = lead(pairs[i]);
    std::size_t j = i;
    while (j < pairs.size() && lead(pairs[j]) == r) ++j;
    if (!summeRowPlaced && r > summeRank) {
      rows.emplace_back(SUMME, summeRow);
      summeRowPlaced = true;
    }
    const std::uint32_t id = order.byRank[r];
    std::vector<TrafficCell> cells;
    cells.reserve(j - i + 1);
    bool summePlaced = false;
    for (; i < j; ++i) {
      const std::uint32_t c = other(pairs[i]);
      if (!summePlaced && c > summeRank) {
        cells.push_back(TrafficCell{SUMME, subtotal[id]});
        summePlaced = true;
      }
      cells.push_back(TrafficCell{keys.text(order.byRank[c]), pairs[i].value});
    }
    if (!summePlaced) cells.push_back(TrafficCell{SUMME, subtotal[id]});
    rows.emplace_back(keys.text(id), std::move(cells));
  }
  if (!rows.empty() && !summeRowPlaced) rows.emplace_back(SUMME, summeRow);
  return rows;
}

}  // namespace

TextOrder orderTexts(const KeyInterner& keys) {
  struct Key {
    std::uint64_t high, low;  // the first sixteen bytes
    std::uint32_t id;
  };
  std::vector<Key> sorted(keys.size());
  for (std::uint32_t id = 0; id < keys.size(); ++id) {
    const std::string_view text = keys.text(id);
    sorted[id] = Key{packed(text, 0), packed(text, 8), id};
  }
  // Nearly every key is told apart by its first sixteen bytes.
  std::sort(sorted.begin(), sorted.end(), [&keys](const Key& a, const Key& b) {
    if (a.high != b.high) return a.high < b.high;
    if (a.low != b.low) return a.low < b.low;
    return keys.text(a.id) < keys.text(b.id);
  });
  TextOrder order;
  order.rank.resize(keys.size());
  order.byRank.resize(keys.size());
  for (std::uint32_t r = 0; r < sorted.size(); ++r) {
    order.byRank[r] = sorted[r].id;
    order.rank[sorted[r].id] = r;
  }
  return order;
}

void buildPairTables(PairSumList pairs, const KeyInterner& keys, const TextOrder& order,
                     const std::vector<double>& rowSum, const std::vector<double>& columnSum,
                     const std::vector<TrafficCell>& summeRow, std::vector<TrafficRow>& byRow,
                     std::vector<TrafficRow>& byColumn) {
  for (PairSum& p : pairs) {
    p.row = order.rank[p.row];
    p.column = order.rank[p.column];
  }
  // Column rank first, then row rank, both stable: ordered by row, then
  // column, and a pair met more than once keeps the order of its sums.
  PairSumList other;
  countingSort(pairs, other, keys.size(), false);
  countingSort(other, pairs, keys.size(), true);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (kept > 0 && pairs[kept - 1].row == pairs[i].row &&
        pairs[kept - 1].column == pairs[i].column) {
      pairs[kept - 1].value += pairs[i].value;
    } else {
      pairs[kept++] = pairs[i];
    }
  }
  pairs.resize(kept);
  byRow = rowsOf(pairs, true, keys, order, rowSum, summeRow);
  // Stable again: ordered by column, then row.
  countingSort(pairs, other, keys.size(), false);
  pairs = PairSumList();
  byColumn = rowsOf(other, false, keys, order, columnSum, summeRow);
}

std::vector<TrafficRow> subtotalRows(const KeyInterner& keys, const TextOrder& order,
                                     const std::vector<double>& sum,
                                     const std::vector<char>& seen,
                                     const std::vector<TrafficCell>& summeRow) {
  bool any = false;
  for (std::uint32_t id = kFirstPlainId; id < seen.size() && !any; ++id) any = seen[id];
  std::vector<TrafficRow> rows;
  if (!any) return rows;
  for (const std::uint32_t id : order.byRank) {
    if (id == kSummeId) {
      rows.emplace_back(SUMME, summeRow);
    } else if (id >= kFirstPlainId && seenId(seen, id)) {
      rows.emplace_back(keys.text(id), std::vector<TrafficCell>{TrafficCell{SUMME, sum[id]}});
    }
  }
  return rows;
}

std::vector<TrafficCell> summeCells(const KeyInterner& services, const TextOrder& order,
                                    const std::vector<double>& sum,
                                    const std::vector<char>& seen, double gesamt) {
  std::vector<TrafficCell> cells;
  for (const std::uint32_t id : order.byRank) {
    if (id == kGesamtId) {
      cells.push_back(TrafficCell{GESAMT, gesamt});
    } else if (id >= kFirstPlainId && seenId(seen, id)) {
      cells.push_back(TrafficCell{services.text(id), sum[id]});
    }
  }
  return cells;
}

}  // namespace loom
