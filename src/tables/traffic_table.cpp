/*
 * Holds a table in one of two forms: hash maps while it is added to, sorted vectors while it is
 * read. row() switches back to the maps, and each read goes through rows(), which sorts first. The
 * first read after additions changes the table although it is const, so two threads must not make
 * it at once. Views and row pointers from a read last only until the next row() or assignSorted().
 */
#include "tables/traffic_table.h"

#include <algorithm>

namespace loom {

namespace {
bool cellBefore(const TrafficCell& a, const TrafficCell& b) { return a.key < b.key; }
}  // namespace

std::optional<double> TrafficRow::get(std::string_view column) const {
  auto it = std::lower_bound(cells_.begin(), cells_.end(), column,
                             [](const TrafficCell& c, std::string_view k) { return c.key < k; });
  // lower_bound gives the first key not below `column`, which may be a different one. A missing
  // cell is nullopt, distinct from a cell holding 0.
  if (it == cells_.end() || it->key != column) return std::nullopt;
  return it->value;
}

std::vector<std::string_view> TrafficRow::columnKeys() const {
  std::vector<std::string_view> keys;
  keys.reserve(cells_.size());
  for (const TrafficCell& c : cells_) keys.push_back(c.key);
  return keys;
}

double& AddingRow::cell(std::string_view column) {
  auto it = cells_.find(column);
  if (it == cells_.end()) it = cells_.emplace(std::string(column), 0.0).first;
  return it->second;
}

AddingRow& TrafficTable::row(std::string_view key) {
  // The whole table is turned back at the first addition after a read, so alternating reads and
  // additions is costly.
  if (!sorted_.empty()) reopenForAdding();
  auto it = adding_.find(key);
  if (it == adding_.end()) it = adding_.emplace(std::string(key), AddingRow{}).first;
  return it->second;
}

// Neither order nor lifetime is checked: the lookups rely on sorted rows, and the views on `keys`
// owning their texts.
void TrafficTable::assignSorted(std::vector<TrafficRow> rows, std::shared_ptr<const void> keys) {
  adding_.clear();
  ownKeys_.clear();
  sorted_ = std::move(rows);
  sharedKeys_ = std::move(keys);
}

// Moves the added rows into sorted rows. std::string_view compares bytes as
// unsigned values, which is the order every listing uses.
void TrafficTable::sortAdded() const {
  if (adding_.empty()) return;
  std::vector<TrafficRow> rows = std::move(sorted_);
  rows.reserve(rows.size() + adding_.size());
  for (auto& [key, adding] : adding_) {
    std::vector<TrafficCell> cells;
    cells.reserve(adding.cells_.size());
    for (auto& [column, value] : adding.cells_) {
      // A deque does not move its elements when it grows at the end, so views taken earlier stay
      // valid.
      ownKeys_.push_back(column);
      cells.push_back(TrafficCell{ownKeys_.back(), value});
    }
    std::sort(cells.begin(), cells.end(), cellBefore);
    ownKeys_.push_back(key);
    rows.emplace_back(ownKeys_.back(), std::move(cells));
  }
  adding_.clear();
  std::sort(rows.begin(), rows.end(),
            [](const TrafficRow& a, const TrafficRow& b) { return a.key() < b.key(); });
  sorted_ = std::move(rows);
}

// Additions after a read: the sorted rows become rows to add to again.
void TrafficTable::reopenForAdding() {
  for (const TrafficRow& r : sorted_) {
    AddingRow& adding = adding_[std::string(r.key())];
    // The key texts are copied before their owners are released below, and each value is carried
    // over as it is, so no rounding is added.
    for (const TrafficCell& c : r.cells()) adding.cells_[std::string(c.key)] = c.value;
  }
  sorted_.clear();
  ownKeys_.clear();
  sharedKeys_.reset();
}

bool TrafficTable::empty() const { return rows().empty(); }


const std::vector<TrafficRow>& TrafficTable::rows() const {
  sortAdded();
  return sorted_;
}

const TrafficRow* TrafficTable::findRow(std::string_view key) const {
  const std::vector<TrafficRow>& all = rows();
  auto it = std::lower_bound(all.begin(), all.end(), key,
                             [](const TrafficRow& r, std::string_view k) { return r.key() < k; });
  if (it == all.end() || it->key() != key) return nullptr;
  return &*it;
}

std::optional<double> TrafficTable::get(std::string_view row, std::string_view column) const {
  const TrafficRow* r = findRow(row);
  return r ? r->get(column) : std::nullopt;
}

std::vector<std::string_view> TrafficTable::rowKeys() const {
  std::vector<std::string_view> keys;
  keys.reserve(rows().size());
  // The rows() call above has sorted the table already, so sorted_ can be read directly.
  for (const TrafficRow& r : sorted_) keys.push_back(r.key());
  return keys;
}

}  // namespace loom
