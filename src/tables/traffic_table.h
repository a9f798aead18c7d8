#pragma once
// A traffic table: row key -> column key -> byte total. Entry rows hold
// partner cells and their subtotal under "SUMME"; the row "SUMME" holds the
// per-service totals and the grand total under "GESAMT". The two keys are
// plain keys: nothing guards them against addresses of the same text.
//
// A table is filled one addition at a time (add, row().cell()) or handed
// its finished rows at once (assignSorted), and read in ascending
// byte-wise key order. Reading turns added cells into sorted rows once.

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "output/text_hash.h"
#include "tables/day_detail.h"
#include "tables/day_sums.h"

namespace loom {

inline constexpr std::string_view SUMME = "SUMME";
inline constexpr std::string_view GESAMT = "GESAMT";

struct TrafficCell {
  std::string_view key;
  double value;
};

// One row, ready for reading: its cells in ascending byte-wise key order.
class TrafficRow {
 public:
  TrafficRow() = default;
  TrafficRow(std::string_view key, std::vector<TrafficCell> cells)
      : key_(key), cells_(std::move(cells)) {}

  std::string_view key() const { return key_; }
  std::optional<double> get(std::string_view column) const;
  const std::vector<TrafficCell>& cells() const { return cells_; }
  // Column keys in ascending byte-wise order.
  std::vector<std::string_view> columnKeys() const;
  std::size_t size() const { return cells_.size(); }

 private:
  std::string_view key_;
  std::vector<TrafficCell> cells_;
};

// A row while it is filled one addition at a time.
class AddingRow {
 public:
  // The cell, created at 0 first.
  double& cell(std::string_view column);

 private:
  friend class TrafficTable;
  TextMap<double> cells_;
};

class TrafficTable {
 public:
  // Find-or-insert the row for additions.
  AddingRow& row(std::string_view key);
  void add(std::string_view row, std::string_view column, double bytes) {
    this->row(row).cell(column) += bytes;
  }
  // Replaces the content by finished rows, sorted by key, each with its
  // cells sorted by key. `keys` keeps the texts the views point into.
  void assignSorted(std::vector<TrafficRow> rows, std::shared_ptr<const void> keys);

  bool empty() const;
  const TrafficRow* findRow(std::string_view key) const;
  std::optional<double> get(std::string_view row, std::string_view column) const;
  // All rows ("SUMME" included when present) in ascending key order.
  const std::vector<TrafficRow>& rows() const;
  std::vector<std::string_view> rowKeys() const;

 private:
  void sortAdded() const;
  void reopenForAdding();

  // Rows being added to; moved into sorted_ at the first read.
  mutable TextMap<AddingRow> adding_;
  mutable std::vector<TrafficRow> sorted_;
  // Owns the key texts of rows sorted from adding_.
  mutable std::deque<std::string> ownKeys_;
  std::shared_ptr<const void> sharedKeys_;
};

// The four tables of a run, and the bytes of each day.
struct TrafficTables {
  TrafficTable accS;   // by address of the accounted side
  TrafficTable accD;   // by address of the other side
  TrafficTable accSI;  // by interface of the accounted side
  TrafficTable accDI;  // by interface of the other side
  // Bytes per record date; filled only when a document asks for it.
  DaySums days;
  // The figures of every record date; filled only for the history.
  DayDetail detail;
};

}  // namespace loom
