#pragma once
// One walk over the entry rows of a table that several documents read: the
// report's listings and the exports each take every row as it passes, so a
// big table is read once for all of them.

#include <string_view>
#include <vector>

#include "tables/traffic_table.h"

namespace loom {

class EntryListener {
 public:
  virtual ~EntryListener() = default;
  // Every entry row (all rows but "SUMME"), in ascending key order.
  virtual void entry(std::string_view key, const TrafficRow& row) = 0;
  // After the last row, on the thread that walked them.
  virtual void endEntries() {}
};

// Listeners that take the rows one after the other, in this order.
using EntryLane = std::vector<EntryListener*>;

// Walks the entry rows once per lane. The first lane is walked on the
// calling thread, every further lane on a thread of its own at the same
// time: lanes must share nothing but the table, which is only read. A
// failure in any lane is raised here once every lane has ended.
void walkEntries(const TrafficTable& table, const std::vector<EntryLane>& lanes);

}  // namespace loom
