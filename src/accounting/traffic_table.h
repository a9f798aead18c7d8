#pragma once
// A traffic table: row key -> column key -> byte total. Entry rows hold
// partner cells and their subtotal under "SUMME"; the row "SUMME" holds the
// per-service totals and the grand total under "GESAMT". The two keys are
// plain keys: nothing guards them against addresses of the same text.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace loom {

inline constexpr std::string_view SUMME = "SUMME";
inline constexpr std::string_view GESAMT = "GESAMT";

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept {
    return std::hash<std::string_view>{}(s);
  }
};
struct TextEq {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept {
    return a == b;
  }
};

class TrafficRow {
 public:
  // Adds to the cell, creating it at 0 first.
  double& cell(std::string_view column);
  std::optional<double> get(std::string_view column) const;
  // Column keys in ascending byte-wise order.
  std::vector<std::string_view> columnKeys() const;
  std::size_t size() const { return cells_.size(); }

 private:
  std::unordered_map<std::string, double, TextHash, TextEq> cells_;
};

class TrafficTable {
 public:
  // Find-or-insert the row.
  TrafficRow& row(std::string_view key);
  void add(std::string_view row, std::string_view column, double bytes) {
    this->row(row).cell(column) += bytes;
  }

  bool empty() const { return rows_.empty(); }
  std::size_t rowCount() const { return rows_.size(); }
  const TrafficRow* findRow(std::string_view key) const;
  std::optional<double> get(std::string_view row, std::string_view column) const;
  // Row keys in ascending byte-wise order ("SUMME" included when present).
  std::vector<std::string_view> rowKeys() const;

 private:
  std::unordered_map<std::string, TrafficRow, TextHash, TextEq> rows_;
};

// The four tables of a run.
struct TrafficTables {
  TrafficTable accS;   // by address of the accounted side
  TrafficTable accD;   // by address of the other side
  TrafficTable accSI;  // by interface of the accounted side
  TrafficTable accDI;  // by interface of the other side
};

}  // namespace loom
