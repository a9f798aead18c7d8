#include "history_query/period_query.h"

#include <algorithm>
#include <memory>
#include <string_view>

#include "history_query/history_stop.h"
#include "history_query/iso_day.h"

namespace loom {

namespace {

// The rows of one year, month or day in (tbl, key) order, the order of
// the primary key after (router, unit): no sort.
const char* unitSql(Rollup rollup) {
  switch (rollup) {
    case Rollup::Year:
      return "SELECT tbl, key, bytes FROM year_keys WHERE router = ?1 AND year = ?2 ORDER BY tbl, key";
    case Rollup::Month:
      return "SELECT tbl, key, bytes FROM month_keys WHERE router = ?1 AND month = ?2 ORDER BY tbl, key";
    case Rollup::Day: break;
  }
  return "SELECT tbl, key, bytes FROM day_keys WHERE router = ?1 AND day = ?2 ORDER BY tbl, key";
}

struct UnitCursor {
  UnitCursor(HistoryReader& reader, const char* sql) : st(reader, sql) {}
  bool next() {
    if (!st.step()) return false;
    tbl = st.integer(0);
    key = st.text(1);
    bytes = st.number(2);
    return true;
  }
  ReaderStatement st;
  long tbl = 0;
  std::string_view key;  // valid until the next step
  double bytes = 0;
};

// Hands `sum` every (tbl, key) of the range with its bytes summed over the
// units, in (tbl, key) order. The units' rows are merged as they come, so
// a year of hundreds of thousands of keys is summed without holding them:
// no table of keys, no allocation per key.
template <typename Sum>
void mergeKeys(HistoryReader& reader, const std::string& router, const DayRange& range, Sum sum) {
  std::vector<std::unique_ptr<UnitCursor>> cursors;
  std::vector<UnitCursor*> heap;
  for (const RollupPiece& piece : rollupPieces(range)) {
    for (const std::string& unit : unitTexts(piece)) {
      auto c = std::make_unique<UnitCursor>(reader, unitSql(piece.rollup));
      c->st.bind(1, router).bind(2, unit);
      if (c->next()) heap.push_back(c.get());
      cursors.push_back(std::move(c));
    }
  }
  // A heap whose top is the smallest (tbl, key).
  const auto later = [](const UnitCursor* a, const UnitCursor* b) {
    return a->tbl != b->tbl ? a->tbl > b->tbl : a->key > b->key;
  };
  std::make_heap(heap.begin(), heap.end(), later);
  std::vector<UnitCursor*> same;
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), later);
    UnitCursor* first = heap.back();
    heap.pop_back();
    same.assign(1, first);
    double bytes = first->bytes;
    while (!heap.empty() && heap.front()->tbl == first->tbl && heap.front()->key == first->key) {
      std::pop_heap(heap.begin(), heap.end(), later);
      bytes += heap.back()->bytes;
      same.push_back(heap.back());
      heap.pop_back();
    }
    sum(first->tbl, first->key, bytes);
    for (UnitCursor* c : same) {
      if (c->next()) {
        heap.push_back(c);
        std::push_heap(heap.begin(), heap.end(), later);
      }
    }
  }
}

// The n busiest keys offered, kept as a heap whose top is the one that
// would go last; a key is copied only when it gets in.
class TopKeys {
 public:
  explicit TopKeys(std::size_t n) : n_(n) {}
  void offer(std::string_view key, double bytes) {
    if (heap_.size() == n_) {
      const KeyTotal& last = heap_.front();
      if (bytes < last.bytes || (bytes == last.bytes && key >= last.key)) return;
      std::pop_heap(heap_.begin(), heap_.end(), busierFirst);
      heap_.pop_back();
    }
    heap_.push_back({std::string(key), bytes});
    std::push_heap(heap_.begin(), heap_.end(), busierFirst);
  }
  std::vector<KeyTotal> sorted() && {
    std::sort(heap_.begin(), heap_.end(), busierFirst);
    return std::move(heap_);
  }

 private:
  std::size_t n_;
  std::vector<KeyTotal> heap_;
};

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

// The bytes of a few keys over `range`, probed unit by unit.
void addPrevious(HistoryReader& reader, const std::string& router, const DayRange& range,
                 std::size_t tbl, std::vector<TopEntry>& entries) {
  if (entries.empty()) return;
  for (const RollupPiece& piece : rollupPieces(range)) {
    ReaderStatement st(reader, pointSql(piece.rollup));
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
  // Every day of the range gets an entry below: a range beyond the bounds
  // is refused before any of it is built.
  if (const std::optional<std::string> refusal = periodRefusal(query.range)) {
    throw HistoryStop(*refusal, kHistoryUsage);
  }
  PeriodFigures f;
  f.router = query.router;
  f.range = query.range;
  f.previous = previousRange(query.range);
  const std::string first = isoDay(query.range.first);
  const std::string last = isoDay(query.range.last);

  for (long day = f.range.first; day <= f.range.last; ++day) f.days.push_back({{day, day}, 0});
  {
    ReaderStatement st(reader, "SELECT day, bytes FROM days WHERE router = ?1 AND day BETWEEN ?2 AND ?3");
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
    ReaderStatement st(reader,
                        "SELECT hour, sum(bytes) FROM day_hours WHERE router = ?1 AND day BETWEEN "
                        "?2 AND ?3 GROUP BY hour");
    st.bind(1, query.router).bind(2, first).bind(3, last);
    while (st.step()) {
      const long hour = st.integer(0);
      if (hour >= 0 && hour < 24) f.hours[static_cast<std::size_t>(hour)] = st.number(1);
    }
  }
  {
    ReaderStatement st(reader,
                        "SELECT service, sum(bytes) FROM day_services WHERE router = ?1 AND day "
                        "BETWEEN ?2 AND ?3 GROUP BY service");
    st.bind(1, query.router).bind(2, first).bind(3, last);
    while (st.step()) f.services.push_back({std::string(st.text(0)), st.number(1)});
    std::sort(f.services.begin(), f.services.end(), busierFirst);
  }

  std::array<TopKeys, kHistoryTables> top{TopKeys(query.top), TopKeys(query.top),
                                          TopKeys(query.top), TopKeys(query.top)};
  mergeKeys(reader, query.router, f.range, [&](long tbl, std::string_view key, double bytes) {
    if (tbl < 0 || tbl >= static_cast<long>(kHistoryTables)) return;
    top[static_cast<std::size_t>(tbl)].offer(key, bytes);
    if (tbl == 0 && query.over && bytes > *query.over) f.over.push_back({std::string(key), bytes});
  });
  std::sort(f.over.begin(), f.over.end(), busierFirst);
  for (std::size_t tbl = 0; tbl < kHistoryTables; ++tbl) {
    for (KeyTotal& k : std::move(top[tbl]).sorted()) {
      f.tables[tbl].push_back({std::move(k.key), k.bytes, 0});
    }
    addPrevious(reader, query.router, f.previous, tbl, f.tables[tbl]);
  }
  return f;
}

}  // namespace loom
