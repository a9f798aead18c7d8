#pragma once
// Bytes per value of the records' date field (field 6). A byte count is
// added here whenever it is added to the tables, once per addition, so the
// days sum to the grand total.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace loom {

class DaySums {
 public:
  void add(std::string_view date, double bytes) {
    // The lines of a log come day after day: nearly every addition hits
    // the day of the one before.
    if (last_ < sums_.size() && sums_[last_].first == date) {
      sums_[last_].second += bytes;
      return;
    }
    addSlow(date, bytes);
  }
  // Adds the sums of `other` (over another slice of the log).
  void mergeFrom(const DaySums& other);

  // Date text and bytes, in the order the dates first came.
  const std::vector<std::pair<std::string, double>>& sums() const { return sums_; }
  bool empty() const { return sums_.empty(); }

 private:
  void addSlow(std::string_view date, double bytes);

  std::vector<std::pair<std::string, double>> sums_;
  std::unordered_map<std::string, std::size_t> index_;
  std::size_t last_ = 0;
};

}  // namespace loom
