#include "history/run_diff.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string_view>
#include <unordered_map>

#include "output/text_hash.h"

namespace loom {

namespace {

// The stores' equality of bytes: a NaN equals every NaN.
bool sameBytes(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// A period's changes by table kind and key.
using KeyChanges = TextMap<RollupChange>;
using KindChanges = std::array<KeyChanges, kKeyTables>;

RollupChange& changeOf(KeyChanges& changes, std::string_view key) {
  auto it = changes.find(key);
  if (it == changes.end()) it = changes.try_emplace(std::string(key)).first;
  return it->second;
}

// The rows of one table of a day against its stored ones; `onRow(tbl, key,
// new minus old bytes, had old, is gone)` sees every row of either side.
template <typename OnRow>
RowsDiff diffRows(const std::vector<KeyBytes>& rows, const std::vector<KeyBytes>* stored,
                  std::size_t tbl, OnRow&& onRow) {
  RowsDiff diff;
  diff.rows.assign(rows.size(), RowChange::New);
  std::unordered_map<std::string_view, double> old;
  if (stored != nullptr) {
    old.reserve(stored->size());
    for (const auto& [key, bytes] : *stored) old.emplace(key, bytes);
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& [key, bytes] = rows[i];
    const auto found = old.find(key);
    if (found == old.end()) {
      // A key brought twice (two long keys bounded alike) is new the second
      // time: the stores add it up.
      onRow(tbl, std::string_view(key), bytes - 0.0, false, false);
      continue;
    }
    diff.rows[i] = sameBytes(found->second, bytes) ? RowChange::Same : RowChange::Changed;
    onRow(tbl, std::string_view(key), bytes - found->second, true, false);
    old.erase(found);
  }
  if (stored != nullptr && !old.empty()) {
    // In the stored order, which is ascending by key.
    for (const auto& [key, bytes] : *stored) {
      const auto left = old.find(key);
      if (left == old.end()) continue;
      diff.gone.emplace_back(key);
      onRow(tbl, std::string_view(left->first), 0.0 - left->second, true, true);
      old.erase(left);
    }
  }
  return diff;
}

// The changes of every period in the order of the sums' primary key; only
// the rows that are written or go.
std::vector<PeriodChange> flatten(const std::map<std::string, KindChanges>& periods) {
  std::vector<PeriodChange> out;
  std::vector<std::pair<std::string_view, const RollupChange*>> sorted;
  for (const auto& [period, byTable] : periods) {
    for (std::size_t tbl = 0; tbl < kKeyTables; ++tbl) {
      // Sorted as views: the changes are copied once, in their place.
      sorted.clear();
      for (const auto& [key, change] : byTable[tbl]) {
        if (change.writes() || change.gone) sorted.emplace_back(key, &change);
      }
      std::sort(sorted.begin(), sorted.end(),
                [](const auto& a, const auto& b) { return a.first < b.first; });
      out.reserve(out.size() + sorted.size());
      for (const auto& [key, change] : sorted) {
        out.push_back(PeriodChange{period, tbl, std::string(key), *change});
      }
    }
  }
  return out;
}

}  // namespace

bool RowsDiff::changes() const {
  return !gone.empty() ||
         std::any_of(rows.begin(), rows.end(), [](RowChange c) { return c != RowChange::Same; });
}

RunDiff diffRun(const RunHistory& run, const StoredRows& stored,
                const std::set<std::string>& monthsAnew) {
  RunDiff diff;
  diff.days.reserve(run.days.size());
  std::map<std::string, KindChanges> months;
  for (const DayHistory& day : run.days) {
    const std::optional<StoredDay> storedDay = stored ? stored(day.day) : std::nullopt;
    const StoredDay* old = storedDay ? &*storedDay : nullptr;
    DayDiff& d = diff.days.emplace_back();
    d.stored = old != nullptr;
    d.services = diffRows(day.services, old ? &old->services : nullptr, 0,
                          [](std::size_t, std::string_view, double, bool, bool) {});
    const std::string month = day.day.substr(0, 7);
    KindChanges* changes = monthsAnew.contains(month) ? nullptr : &months[month];
    for (std::size_t tbl = 0; tbl < kKeyTables; ++tbl) {
      d.keys[tbl] = diffRows(day.keys[tbl], old ? &old->keys[tbl] : nullptr, tbl,
                             [changes](std::size_t t, std::string_view key, double bytes,
                                       bool hadOld, bool gone) {
                               if (changes != nullptr) {
                                 changeOf((*changes)[t], key).add(bytes, hadOld, gone);
                               }
                             });
    }
  }

  // A year's change is the fold of its months', in the order of the months.
  std::map<std::string, KindChanges> years;
  for (const auto& [month, byTable] : months) {
    KindChanges& year = years[month.substr(0, 4)];
    for (std::size_t tbl = 0; tbl < kKeyTables; ++tbl) {
      for (const auto& [key, change] : byTable[tbl]) changeOf(year[tbl], key).fold(change);
    }
  }
  diff.months = flatten(months);
  diff.years = flatten(years);
  return diff;
}

}  // namespace loom
