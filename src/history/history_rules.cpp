/*
 * Decides what a run does to the stored history without touching a database itself. checkRun has
 * to come first, because monthsOf and planRun cut months and years out of the day texts by
 * position and compare those texts as dates. planRun then splits the thinned days a run brings
 * into those kept as stored and those whose month is summed anew. storedRun turns that plan into
 * the data to be written, with over-long keys bounded.
 */
#include "history/history_rules.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "history/history_error.h"
#include "output/calendar.h"
#include "output/text_hash.h"

namespace loom {

// --- Schema versions --------------------------------------------------------

SchemaCheck checkSchemaVersion(std::string_view text) {
  // The whole text must be a number of at least 1: "3" is Current, "2" Older and "4" Newer, while
  // "3x", "0", an empty text and a number too large for an int are Invalid.
  int number = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || number < 1) {
    return {SchemaVerdict::Invalid, 0};
  }
  if (number > kHistorySchemaVersion) return {SchemaVerdict::Newer, number};
  if (number < kHistorySchemaVersion) return {SchemaVerdict::Older, number};
  return {SchemaVerdict::Current, number};
}

void throwUnlessWritable(const SchemaCheck& check, std::string_view versionText,
                         const std::string& shown) {
  switch (check.verdict) {
    case SchemaVerdict::Current:
    case SchemaVerdict::Older:
      return;
    case SchemaVerdict::Newer:
      throw HistoryError("history database " + shown + ": schema version " +
                         std::string(versionText) + " is newer than this program knows (" +
                         std::to_string(kHistorySchemaVersion) +
                         "); a newer LOOMtabulator wrote it");
    case SchemaVerdict::Invalid:
      break;
  }
  throw HistoryError("history database " + shown +
                     ": not a history database: it has no valid schema_version");
}

// --- The run ----------------------------------------------------------------

bool holdsNoNumber(const RunHistory& run) {
  // Only NaN is refused; an infinite sum passes, since std::isnan is false for it.
  auto bad = [](double v) { return std::isnan(v); };
  auto anyBad = [&bad](const std::vector<KeyBytes>& list) {
    return std::any_of(list.begin(), list.end(), [&bad](const KeyBytes& k) { return bad(k.second); });
  };
  if (bad(run.undatedBytes)) return true;
  for (const DayHistory& d : run.days) {
    if (bad(d.bytes) || std::any_of(d.hours.begin(), d.hours.end(), bad)) return true;
    if (anyBad(d.services)) return true;
    for (const auto& table : d.keys) {
      if (anyBad(table)) return true;
    }
    for (const HostHistory& host : d.hosts) {
      if (bad(host.sent) || bad(host.received) || bad(host.otherPartners)) return true;
      if (std::any_of(host.hours.begin(), host.hours.end(), bad)) return true;
      if (anyBad(host.services) || anyBad(host.partners)) return true;
    }
  }
  return false;
}

void checkRun(const RunHistory& run, bool retention, const std::string& shown) {
  const std::string where = "history database " + shown + ": ";
  if (holdsNoNumber(run)) {
    throw HistoryError(where + "a byte sum of the run is not a number (byte fields past the "
                               "range of a double)");
  }
  for (const DayHistory& day : run.days) {
    if (!isoCalendarDay(day.day)) throw HistoryError(where + "not an ISO date: " + day.day);
  }
  // Without this check retentionCutoff would answer a bad date with nothing, which the writer
  // takes as no thinning at all.
  if (retention && !isoCalendarDay(run.today)) {
    throw HistoryError(where + "the run's date is not an ISO date: " + run.today);
  }
}

std::optional<std::string> retentionCutoff(std::string_view today, int keepDays) {
  const std::optional<long> from = isoCalendarDay(today);
  if (!from) return std::nullopt;
  // Day numbers are plain integers: a count of a billion days neither
  // wraps nor lands in another year.
  const long cutoff = *from - (keepDays < 0 ? 0L : static_cast<long>(keepDays));
  // Equality counts too, as no ISO day lies before 0000-01-01 and there would be nothing to thin.
  // For a usual case, today 2024-03-01 with keepDays 1 gives 2024-02-29.
  if (cutoff <= dayNumber(0, 1, 1)) return std::nullopt;
  return isoDayText(cutoff);
}

std::vector<std::string> monthsOf(const RunHistory& run) {
  // The set drops duplicates and sorts. The first 7 characters are the month only because checkRun
  // has refused days that are no ISO dates.
  std::set<std::string> months;
  for (const DayHistory& day : run.days) months.insert(day.day.substr(0, 7));
  return {months.begin(), months.end()};
}

std::pair<std::string, std::string> daysOfMonth(const std::string& month) {
  return {month + "-01", month + "-31"};
}

std::pair<std::string, std::string> daysOfYear(const std::string& year) {
  return {year + "-01-01", year + "-12-31"};
}

std::pair<std::string, std::string> monthsOfYear(const std::string& year) {
  return {year + "-01", year + "-12"};
}

// Say the stored thinned days of 2024-01 are the 3rd and the 5th. A run that brings only the 3rd
// gets it into kept; one that brings both gets 2024-01 into monthsAnew and 2024 into yearsAnew. A
// month of which the run brings no thinned day enters none of the three.
RunPlan planRun(const RunHistory& run, const std::set<std::string>& thinned) {
  RunPlan plan;
  std::set<std::string> brought;
  for (const DayHistory& day : run.days) brought.insert(day.day);
  for (const std::string& month : monthsOf(run)) {
    const auto [first, last] = daysOfMonth(month);
    std::vector<std::string> bringsThinned;
    bool keepsThinned = false;
    // ISO texts of equal width sort as dates, so the walk from the month's -01 text to its -31
    // text meets just the thinned days of this month.
    for (auto it = thinned.lower_bound(first); it != thinned.end() && *it <= last; ++it) {
      if (brought.contains(*it)) {
        bringsThinned.push_back(*it);
      } else {
        keepsThinned = true;
      }
    }
    if (bringsThinned.empty()) continue;
    if (keepsThinned) {
      plan.kept.insert(plan.kept.end(), bringsThinned.begin(), bringsThinned.end());
    } else {
      plan.monthsAnew.insert(month);
      plan.yearsAnew.insert(month.substr(0, 4));
    }
  }
  return plan;
}

// --- Keys ---------------------------------------------------------------------

std::string boundedKey(std::string_view key) {
  if (key.size() <= kLongestKey) return std::string(key);
  // FNV-1a over the whole key: two long keys that share their first
  // kLongestKey bytes stay apart.
  const std::uint64_t h = fnv1a64(key);
  char hash[24];
  // Zero padding keeps the suffix at 17 characters, so a bounded key has 1024 + 17 = 1041 bytes.
  // That it is longer than kLongestKey is what isBoundedKey goes by.
  std::snprintf(hash, sizeof hash, "#%016llx", static_cast<unsigned long long>(h));
  return std::string(key.substr(0, kLongestKey)) + hash;
}

bool isBoundedKey(std::string_view stored) { return stored.size() > kLongestKey; }

namespace {

bool anyLong(const std::vector<KeyBytes>& keys) {
  for (const KeyBytes& k : keys) {
    if (k.first.size() > kLongestKey) return true;
  }
  return false;
}

bool hasLongKey(const RunHistory& run) {
  for (const DayHistory& day : run.days) {
    if (anyLong(day.services)) return true;
    for (const auto& table : day.keys) {
      if (anyLong(table)) return true;
    }
    for (const HostHistory& host : day.hosts) {
      if (host.host.size() > kLongestKey || anyLong(host.services) || anyLong(host.partners)) {
        return true;
      }
    }
  }
  return false;
}

// Swaps each long key for its bounded form and moves the full text into longKeys. A key found in
// several lists is added each time; keeping it once is left to the store.
void boundKeys(std::vector<KeyBytes>& keys,
               std::vector<std::pair<std::string, std::string>>& longKeys) {
  for (KeyBytes& k : keys) {
    if (k.first.size() <= kLongestKey) continue;
    std::string bounded = boundedKey(k.first);
    longKeys.emplace_back(bounded, std::move(k.first));
    k.first = std::move(bounded);
  }
}

}  // namespace

StoredRun storedRun(const RunHistory& run, const RunPlan& plan) {
  StoredRun stored{run, std::nullopt, {}};
  // With no kept day and no long key the result only refers to the caller's run, which must
  // therefore outlive it.
  if (plan.kept.empty() && !hasLongKey(run)) return stored;
  RunHistory copy = run;
  const std::set<std::string> kept(plan.kept.begin(), plan.kept.end());
  // Kept days go before the bounding, so that longKeys gets no texts for rows that are not
  // written.
  std::erase_if(copy.days, [&](const DayHistory& d) { return kept.contains(d.day); });
  for (DayHistory& day : copy.days) {
    boundKeys(day.services, stored.longKeys);
    for (auto& table : day.keys) boundKeys(table, stored.longKeys);
    for (HostHistory& host : day.hosts) {
      if (host.host.size() > kLongestKey) {
        std::string bounded = boundedKey(host.host);
        stored.longKeys.emplace_back(bounded, std::move(host.host));
        host.host = std::move(bounded);
      }
      boundKeys(host.services, stored.longKeys);
      boundKeys(host.partners, stored.longKeys);
    }
  }
  stored.copy = std::move(copy);
  return stored;
}

}  // namespace loom
