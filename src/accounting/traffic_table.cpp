/*
 * Keeps the byte totals in a hash map of rows, each a hash map of cells. The adding side creates
 * what is missing, while the reading side reports it as absent and changes nothing. The maps have
 * no order of their own, so the key lists are sorted on each call; their views point into the
 * map's keys and last only as long as those entries.
 */
#include "accounting/traffic_table.h"

#include <algorithm>

namespace loom {

double& TrafficRow::cell(std::string_view column) {
  auto it = cells_.find(column);
  // A std::string is built only for a new key; a lookup that hits allocates none.
  if (it == cells_.end()) it = cells_.emplace(std::string(column), 0.0).first;
  return it->second;
}

std::optional<double> TrafficRow::get(std::string_view column) const {
  auto it = cells_.find(column);
  // Keeps a missing cell apart from one whose sum is 0.
  if (it == cells_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string_view> TrafficRow::columnKeys() const {
  std::vector<std::string_view> keys;
  keys.reserve(cells_.size());
  for (const auto& [k, v] : cells_) keys.emplace_back(k);
  // std::string_view compares bytes as unsigned values.
  std::sort(keys.begin(), keys.end());
  return keys;
}

TrafficRow& TrafficTable::row(std::string_view key) {
  auto it = rows_.find(key);
  if (it == rows_.end()) it = rows_.emplace(std::string(key), TrafficRow{}).first;
  return it->second;
}

const TrafficRow* TrafficTable::findRow(std::string_view key) const {
  auto it = rows_.find(key);
  return it == rows_.end() ? nullptr : &it->second;
}

std::optional<double> TrafficTable::get(std::string_view row,
                                        std::string_view column) const {
  const TrafficRow* r = findRow(row);
  return r ? r->get(column) : std::nullopt;
}

std::vector<std::string_view> TrafficTable::rowKeys() const {
  std::vector<std::string_view> keys;
  keys.reserve(rows_.size());
  for (const auto& [k, v] : rows_) keys.emplace_back(k);
  std::sort(keys.begin(), keys.end());
  return keys;
}

}  // namespace loom
