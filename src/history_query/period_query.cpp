#include "history_query/period_query.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "history_query/iso_day.h"

namespace loom {

namespace {

// Key sums of one table, found by a string_view of a key still being read.
struct KeyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using KeySums = std::unordered_map<std::string, double, KeyHash, std::equal_to<>>;

const char* rangeSql(Rollup rollup) {
  // Each one a range on the primary key's (router, unit) prefix.
  switch (rollup) {
    case Rollup::Year:
      return "SELECT tbl, key, bytes FROM year_keys WHERE router = ?1 AND year BETWEEN ?2 AND ?3";
    case Rollup::Month:
      return "SELECT tbl, key, bytes FROM month_keys WHERE router = ?1 AND month BETWEEN ?2 AND ?3";
    case Rollup::Day: break;
  }
  return "SELECT tbl, key, bytes FROM day_keys WHERE router = ?1 AND day BETWEEN ?2 AND ?3";
}

const char* pointSql(Rollup rollup) {
  // The whole primary key: one probe each.
  switch (rollup) {
    case Rollup::Year:
      return "SELECT bytes FROM year_keys WHERE router = ?1 AND year = ?2 AND tbl = ?3 AND key = ?4";
    case Rollup::Month:
      return "SELECT bytes FROM month_keys WHERE router = ?1 AND month = ?2 AND tbl = ?3 AND key = ?4";
    case Rollup::Day: break;
  }
  return "SELECT bytes FROM day_keys WHERE router = ?1 AND day = ?2 AND tbl = ?3 AND key = ?4";
}

std::array<KeySums, kHistoryTables> sumKeys(HistoryReader& reader, const std::string& router,
                                           const DayRange& range) {
  std::array<KeySums, kHistoryTables> sums;
  for (const RollupPiece& piece : rollupPieces(range)) {
    HistoryStatement st(reader, rangeSql(piece.rollup));
    st.bind(1, router).bind(2, piece.firstText).bind(3, piece.lastText);
    while (st.step()) {
      const long tbl = st.integer(0);
      if (tbl < 0 || tbl >= static_cast<long>(kHistoryTables)) continue;
      KeySums& table = sums[static_cast<std::size_t>(tbl)];
      const std::string_view key = st.text(1);
      const double bytes = st.number(2);
      if (auto it = table.find(key); it != table.end()) {
        it->second += bytes;
      } else {
        table.emplace(std::string(key), bytes);
      }
    }
  }
  return sums;
}

// The n busiest of `sums` (all of them for n = its size), in list order.
std::vector<KeyTotal> busiest(const KeySums& sums, std::size_t n) {
  std::vector<KeyTotal> all;
  all.reserve(sums.size());
  for (const auto& [key, bytes] : sums) all.push_back({key, bytes});
  n = std::min(n, all.size());
  std::partial_sort(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n), all.end(),
                    busierFirst);
  all.resize(n);
  return all;
}

// The bytes of a few keys over `range`, probed unit by unit.
void addPrevious(HistoryReader& reader, const std::string& router, const DayRange& range,
                 std::size_t tbl, std::vector<TopEntry>& entries) {
  if (entries.empty()) return;
  for (const RollupPiece& piece : rollupPieces(range)) {
    HistoryStatement st(reader, pointSql(piece.rollup));
    st.bind(1, router).bind(3, static_cast<long>(tbl));
    for (const std::string& unit : unitTexts(piece)) {
      st.bind(2, unit);
      for (TopEntry& e : entries) {
        st.bind(4, e.key);
        if (st.step()) e.previousBytes += st.number(0);
        st.reset();
      }
    }
  }
}

}  // namespace

bool busierFirst(const KeyTotal& a, const KeyTotal& b) {
  if (a.bytes != b.bytes) return a.bytes > b.bytes;
  return a.key < b.key;
}

PeriodFigures queryPeriod(HistoryReader& reader, const PeriodQuery& query) {
  PeriodFigures f;
  f.router = query.router;
  f.range = query.range;
  f.previous = previousRange(query.range);
  const std::string first = isoDay(query.range.first);
  const std::string last = isoDay(query.range.last);

  for (long day = f.range.first; day <= f.range.last; ++day) f.days.push_back({{day, day}, 0});
  {
    HistoryStatement st(reader, "SELECT day, bytes FROM days WHERE router = ?1 AND day BETWEEN ?2 AND ?3");
    st.bind(1, query.router).bind(2, first).bind(3, last);
    while (st.step()) {
      const std::optional<long> day = parseDay(st.text(0));
      if (!day || !f.range.contains(*day)) continue;  // no date: in no period
      f.days[static_cast<std::size_t>(*day - f.range.first)].bytes += st.number(1);
      f.totalBytes += st.number(1);
      ++f.storedDays;
    }
  }
  for (const DayRange& step : stepsOf(f.range, query.step)) {
    double bytes = 0;
    for (long day = step.first; day <= step.last; ++day) {
      bytes += f.days[static_cast<std::size_t>(day - f.range.first)].bytes;
    }
    f.steps.push_back({step, bytes});
  }
  {
    HistoryStatement st(reader,
                        "SELECT hour, sum(bytes) FROM day_hours WHERE router = ?1 AND day BETWEEN "
                        "?2 AND ?3 GROUP BY hour");
    st.bind(1, query.router).bind(2, first).bind(3, last);
    while (st.step()) {
      const long hour = st.integer(0);
      if (hour >= 0 && hour < 24) f.hours[static_cast<std::size_t>(hour)] = st.number(1);
    }
  }
  {
    HistoryStatement st(reader,
                        "SELECT service, sum(bytes) FROM day_services WHERE router = ?1 AND day "
                        "BETWEEN ?2 AND ?3 GROUP BY service");
    st.bind(1, query.router).bind(2, first).bind(3, last);
    while (st.step()) f.services.push_back({std::string(st.text(0)), st.number(1)});
    std::sort(f.services.begin(), f.services.end(), busierFirst);
  }

  const std::array<KeySums, kHistoryTables> sums = sumKeys(reader, query.router, f.range);
  for (std::size_t tbl = 0; tbl < kHistoryTables; ++tbl) {
    for (KeyTotal& k : busiest(sums[tbl], query.top)) {
      f.tables[tbl].push_back({std::move(k.key), k.bytes, 0});
    }
    addPrevious(reader, query.router, f.previous, tbl, f.tables[tbl]);
  }
  if (query.over) {
    KeySums above;
    for (const auto& [key, bytes] : sums[0]) {
      if (bytes > *query.over) above.emplace(key, bytes);
    }
    f.over = busiest(above, above.size());
  }
  return f;
}

}  // namespace loom
