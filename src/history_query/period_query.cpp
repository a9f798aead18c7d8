#include "history_query/period_query.h"

#include <algorithm>
#include <memory>
#include <set>
#include <string_view>
#include <unordered_map>

#include "history/history_rules.h"
#include "history_query/full_keys.h"
#include "history_query/history_stop.h"
#include "history_query/iso_day.h"
#include "net/address_text.h"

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
  double sign = 1;
  long tbl = 0;
  std::string_view key;  // valid until the next step
  double bytes = 0;
};

// Hands `sum` every (tbl, key) of the plan's units with its bytes summed
// with their signs, in (tbl, key) order. The units' rows are merged as
// they come, so a year of hundreds of thousands of keys is summed without
// holding them: no table of keys, no allocation per key. A key that only
// units taken away have (a day outside the range) comes to nothing and is
// left out; so, unavoidably, is a key of 0 bytes in the range that units
// taken away have too, as the two come to the same rows (zeroKeys finds
// those).
template <typename Sum>
void mergeKeys(HistoryReader& reader, const std::string& router, const KeyPlan& plan, Sum sum) {
  std::vector<std::unique_ptr<UnitCursor>> cursors;
  std::vector<UnitCursor*> heap;
  for (const SignedUnit& unit : plan.units) {
    auto c = std::make_unique<UnitCursor>(reader, unitSql(unit.rollup));
    c->sign = unit.sign;
    c->st.bind(1, router).bind(2, unit.text);
    if (c->next()) heap.push_back(c.get());
    cursors.push_back(std::move(c));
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
    double bytes = first->sign * first->bytes;
    bool added = first->sign > 0, takenAway = first->sign < 0;
    while (!heap.empty() && heap.front()->tbl == first->tbl && heap.front()->key == first->key) {
      std::pop_heap(heap.begin(), heap.end(), later);
      bytes += heap.back()->sign * heap.back()->bytes;
      added = added || heap.back()->sign > 0;
      takenAway = takenAway || heap.back()->sign < 0;
      same.push_back(heap.back());
      heap.pop_back();
    }
    // Only in units taken away, or taken away whole: not in the range.
    if (added && !(takenAway && bytes == 0)) sum(first->tbl, first->key, bytes);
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
  // Whether a key of `bytes` would get in now.
  bool takes(double bytes) const { return heap_.size() < n_ || heap_.front().bytes <= bytes; }
  // Takes the keys held out of `keys`.
  void dropHeld(std::set<std::string>& keys) const {
    for (const KeyTotal& k : heap_) keys.erase(k.key);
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

// The bytes of a few keys over a plan's units, probed unit by unit.
void addPrevious(HistoryReader& reader, const std::string& router, const KeyPlan& plan,
                 std::size_t tbl, std::vector<TopEntry>& entries) {
  if (entries.empty()) return;
  for (const SignedUnit& unit : plan.units) {
    ReaderStatement st(reader, pointSql(unit.rollup));
    st.bind(1, router).bind(2, unit.text).bind(3, static_cast<long>(tbl));
    for (TopEntry& e : entries) {
      st.bind(4, e.key);
      if (st.step()) e.previousBytes += unit.sign * st.number(0);
      st.reset();
    }
  }
}

// The stored days of every year from `first`'s to `last`'s, and which of
// them retention thinned: their key rows are gone, whatever their bytes (a
// day of 0 bytes may have had keys of 0 bytes, or of bytes its total does
// not show), and only their month's and year's sums still hold their keys.
// Schema 1 did not mark thinned days: there a day with bytes and without
// key rows is one, as the migration to schema 2 decides.
StoredDays storedDays(HistoryReader& reader, const std::string& router, long first, long last) {
  StoredDays days;
  ReaderStatement st(reader,
                     reader.schemaVersion() >= 2
                         ? "SELECT day, CASE WHEN thinned THEN 1 ELSE 0 END "
                           "FROM days WHERE router = ?1 AND day BETWEEN ?2 AND ?3"
                         : "SELECT d.day, CASE WHEN d.bytes <> 0 AND NOT EXISTS "
                           "(SELECT 1 FROM day_keys k "
                           "WHERE k.router = d.router AND k.day = d.day) THEN 1 ELSE 0 END "
                           "FROM days d WHERE d.router = ?1 AND d.day BETWEEN ?2 AND ?3");
  st.bind(1, router)
      .bind(2, daysOfYear(isoYear(first)).first)
      .bind(3, daysOfYear(isoYear(last)).second);
  while (st.step()) {
    if (const std::optional<long> day = parseDay(st.text(0))) days[*day] = st.integer(1) != 0;
  }
  return days;
}

const char* zeroSql(Rollup rollup) {
  switch (rollup) {
    case Rollup::Year:
      return "SELECT key FROM year_keys WHERE router = ?1 AND year = ?2 AND tbl = ?3 AND bytes = 0";
    case Rollup::Month:
      return "SELECT key FROM month_keys WHERE router = ?1 AND month = ?2 AND tbl = ?3 AND bytes = 0";
    case Rollup::Day: break;
  }
  return "SELECT key FROM day_keys WHERE router = ?1 AND day = ?2 AND tbl = ?3 AND bytes = 0";
}

// The keys of table `tbl` with a row of 0 bytes in the years, months and
// days that make up `range`: a key of the range whose bytes there sum to 0
// has such a row (bytes are never below 0), whichever rollup holds it. A
// day whose key rows retention dropped has none: its keys of 0 bytes are
// in the range only through a month or year wholly inside it.
std::set<std::string> zeroKeys(HistoryReader& reader, const std::string& router,
                               const DayRange& range, const StoredDays& stored, long tbl) {
  std::set<std::string> keys;
  for (const RollupPiece& piece : rollupPieces(range)) {
    ReaderStatement st(reader, zeroSql(piece.rollup));
    st.bind(1, router).bind(3, tbl);
    for (const std::string& unit : unitTexts(piece)) {
      if (piece.rollup == Rollup::Day) {
        const std::optional<long> day = parseDay(unit);
        if (!day || !stored.contains(*day)) continue;
      }
      st.bind(2, unit);
      while (st.step()) keys.emplace(st.text(0));
    }
  }
  return keys;
}

}  // namespace

std::string networkOf(std::string_view key, int prefix) {
  std::uint32_t address = 0;
  if (!canonicalQuad(key, address)) return std::string(key);
  const std::uint32_t mask = prefix >= 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> prefix);
  return quadText(address & mask) + "/" + std::to_string(prefix);
}

bool busierFirst(const KeyTotal& a, const KeyTotal& b) {
  if (a.bytes != b.bytes) return a.bytes > b.bytes;
  return a.key < b.key;
}

PeriodFigures queryPeriod(HistoryReader& reader, const PeriodQuery& query) {
  // Every day of the range gets an entry below: a range beyond the bounds
  // is refused before any of it is built.
  const DayRange previous = query.previous.value_or(previousRange(query.range));
  if (const std::optional<std::string> refusal = periodRefusal(query.range, previous)) {
    throw HistoryStop(*refusal, kHistoryUsage);
  }
  PeriodFigures f;
  f.router = query.router;
  f.range = query.range;
  f.previous = previous;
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
  const StoredDays stored = storedDays(reader, query.router, f.previous.first, f.range.last);
  const KeyPlan plan = planKeys(f.range, stored);
  f.keylessDays = plan.keylessDays;
  // With a prefix, the address tables' networks: a network's keys come
  // scattered in key order ("10.1.2.9" sorts between "10.1.16.1" and
  // "10.1.31.1"), so they are summed whole before any is offered.
  f.prefix = query.prefix;
  std::array<std::unordered_map<std::string, double>, 2> networks;
  const auto offer = [&](std::size_t tbl, std::string_view key, double bytes) {
    top[tbl].offer(key, bytes);
    if (tbl == 0 && query.over && bytes > *query.over) f.over.push_back({std::string(key), bytes});
  };
  mergeKeys(reader, query.router, plan, [&](long tbl, std::string_view key, double bytes) {
    if (tbl < 0 || tbl >= static_cast<long>(kHistoryTables)) return;
    if (query.prefix && tbl < 2) {
      networks[static_cast<std::size_t>(tbl)][networkOf(key, *query.prefix)] += bytes;
      return;
    }
    offer(static_cast<std::size_t>(tbl), key, bytes);
  });
  // A key of 0 bytes in the range is listed as any other key, however the
  // plan reads the range: where units are taken away, the rows of 0 bytes
  // of the range's own units name the keys the merge could not tell, read
  // for the tables in which an entry of 0 bytes could still be listed.
  const bool takesAway = std::any_of(plan.units.begin(), plan.units.end(),
                                     [](const SignedUnit& u) { return u.sign < 0; });
  for (std::size_t tbl = 0; takesAway && tbl < kHistoryTables; ++tbl) {
    const bool byNetwork = query.prefix && tbl < networks.size();
    if (byNetwork) {
      const auto& sums = networks[tbl];
      const auto busy = std::count_if(sums.begin(), sums.end(),
                                      [](const auto& n) { return n.second > 0; });
      if (static_cast<std::size_t>(busy) >= query.top) continue;
    } else if (!top[tbl].takes(0)) {
      continue;
    }
    std::set<std::string> keys =
        zeroKeys(reader, query.router, f.range, stored, static_cast<long>(tbl));
    if (byNetwork) {
      for (const std::string& key : keys) {
        networks[tbl].try_emplace(networkOf(key, *query.prefix), 0.0);
      }
      continue;
    }
    // Those held have their sums already; any other key of the range with
    // bytes would be held too, so the rest are keys of 0 bytes.
    top[tbl].dropHeld(keys);
    for (const std::string& key : keys) offer(tbl, key, 0);
  }
  for (std::size_t tbl = 0; tbl < networks.size(); ++tbl) {
    for (const auto& [network, bytes] : networks[tbl]) offer(tbl, network, bytes);
  }
  std::sort(f.over.begin(), f.over.end(), busierFirst);
  const KeyPlan previousPlan = planKeys(f.previous, stored);
  for (std::size_t tbl = 0; tbl < kHistoryTables; ++tbl) {
    for (KeyTotal& k : std::move(top[tbl]).sorted()) {
      f.tables[tbl].push_back({std::move(k.key), k.bytes, 0});
    }
    if (query.prefix && tbl < 2) continue;  // below, by network
    addPrevious(reader, query.router, previousPlan, tbl, f.tables[tbl]);
  }
  if (query.prefix) {
    // The top networks' bytes before: every key of the period before, by
    // network.
    std::array<std::unordered_map<std::string, TopEntry*>, 2> shown;
    for (std::size_t tbl = 0; tbl < shown.size(); ++tbl) {
      for (TopEntry& e : f.tables[tbl]) shown[tbl][e.key] = &e;
    }
    const auto addBefore = [&](long tbl, std::string_view key, double bytes) {
      if (tbl < 0 || tbl >= 2) return;
      const auto& entries = shown[static_cast<std::size_t>(tbl)];
      if (const auto it = entries.find(networkOf(key, *query.prefix)); it != entries.end()) {
        it->second->previousBytes += bytes;
      }
    };
    mergeKeys(reader, query.router, previousPlan, addBefore);
  }
  std::vector<std::string*> keys;
  for (auto& table : f.tables) {
    for (TopEntry& e : table) keys.push_back(&e.key);
  }
  for (KeyTotal& k : f.over) keys.push_back(&k.key);
  showFullTexts(reader, std::move(keys));
  return f;
}

}  // namespace loom
