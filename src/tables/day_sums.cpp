/*
 * Keeps the dates in first-seen order in a list, with an index from date text to place; merging
 * replays the other list's sums.
 */
#include "tables/day_sums.h"

namespace loom {

void DaySums::addSlow(std::string_view date, double bytes) {
  // The place offered is the end of the list, and it is used only when the date is new.
  auto [it, inserted] = index_.try_emplace(std::string(date), sums_.size());
  if (inserted) sums_.emplace_back(it->first, 0.0);
  last_ = it->second;
  sums_[last_].second += bytes;
}

void DaySums::mergeFrom(const DaySums& other) {
  for (const auto& [date, bytes] : other.sums_) addSlow(date, bytes);
}

}  // namespace loom
