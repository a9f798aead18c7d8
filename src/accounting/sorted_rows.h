#pragma once
// The finished rows of the traffic tables, built from sums kept on key ids:
// the ids are put in the byte-wise order of their texts once, and from then
// on rows and cells are sorted as integers.

#include <cstdint>
#include <vector>

#include "accounting/huge_pages.h"
#include "accounting/key_interner.h"
#include "tables/traffic_table.h"

namespace loom {

// Every interner of the accumulation holds "SUMME" as id 0 and "GESAMT" as
// id 1; the keys of the log get ids from 2 on.
inline constexpr std::uint32_t kSummeId = 0;
inline constexpr std::uint32_t kGesamtId = 1;
inline constexpr std::uint32_t kFirstPlainId = 2;

// The byte-wise order of an interner's texts: the rank of every id, and
// the id of every rank.
struct TextOrder {
  std::vector<std::uint32_t> rank;
  std::vector<std::uint32_t> byRank;
};
TextOrder orderTexts(const KeyInterner& keys);

// The sum of one partner cell: (row id, column id).
struct PairSum {
  std::uint32_t row;
  std::uint32_t column;
  double value;
};
using PairSumList = BigVector<PairSum>;

// The two tables one set of pair sums fills: `byRow` keyed by the row ids
// (accS, accSI), `byColumn` by the column ids (accD, accDI). A pair that
// comes more than once is added up, in the order given. `rowSum` and
// `columnSum` hold the subtotal of every id; `summeRow` is the "SUMME" row.
void buildPairTables(PairSumList pairs, const KeyInterner& keys, const TextOrder& order,
                     const std::vector<double>& rowSum, const std::vector<double>& columnSum,
                     const std::vector<TrafficCell>& summeRow, std::vector<TrafficRow>& byRow,
                     std::vector<TrafficRow>& byColumn);

// Rows holding only their subtotal, for every id `seen`, and the "SUMME"
// row when there is any other.
std::vector<TrafficRow> subtotalRows(const KeyInterner& keys, const TextOrder& order,
                                     const std::vector<double>& sum,
                                     const std::vector<char>& seen,
                                     const std::vector<TrafficCell>& summeRow);

// The "SUMME" row: the sum of every service `seen`, and "GESAMT".
std::vector<TrafficCell> summeCells(const KeyInterner& services, const TextOrder& order,
                                    const std::vector<double>& sum,
                                    const std::vector<char>& seen, double gesamt);

}  // namespace loom
