#pragma once
// The rules of the history that do not depend on where it is stored: what
// a run must hold to be stored, which days it may replace, which months
// are summed anew, where retention cuts, which schema versions a program
// opens, and how an over-long key is stored. Both stores (sqlite/,
// server/) and the reader follow these; none decides them again.

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "history/run_history.h"

namespace loom {

// --- Schema versions --------------------------------------------------------
//
// 1: the first tables.
// 2: days.thinned marks a day whose key and hour rows retention dropped;
//    long_keys holds the full text of every key stored bounded.
// 3: day_hosts keeps each day's local hosts (their sent and received
//    bytes, hours, services and top partners); days.host_detail says
//    which days have them.
inline constexpr int kHistorySchemaVersion = 3;

enum class SchemaVerdict {
  Current,  // this program's version
  Older,    // an older version this program migrates (writer) or reads (reader)
  Newer,    // written by a newer program: neither written nor read
  Invalid,  // no version, or no number: not a history database
};

struct SchemaCheck {
  SchemaVerdict verdict = SchemaVerdict::Invalid;
  int version = 0;
};

// The verdict on the text of meta's schema_version (empty when it has none).
SchemaCheck checkSchemaVersion(std::string_view text);

// The writers' HistoryError for a verdict that is neither Current nor
// Older; nothing for those two. `shown` is the database's shown name.
void throwUnlessWritable(const SchemaCheck& check, std::string_view versionText,
                         const std::string& shown);

// --- The run ----------------------------------------------------------------

// Whether a byte figure of the run is no number: byte fields past the
// range of a double make a sum infinite, and two such sums of opposite
// sign no number at all, which neither store can hold.
bool holdsNoNumber(const RunHistory& run);

// Throws HistoryError (naming `shown`) when a byte figure of the run is no
// number (holdsNoNumber), a day of the run is no calendar day, or, with
// retention, the run's own date is none.
void checkRun(const RunHistory& run, bool retention, const std::string& shown);

// The ISO day before which retention thins the stored days: run.today
// minus `keepDays` (a negative count is 0). Nothing when that day lies
// before the first day an ISO date can name (0000-01-01): then every day
// is kept whole.
std::optional<std::string> retentionCutoff(std::string_view today, int keepDays);

// What a run does to the stored days of its router.
//
// A day is replaced whole. A thinned day (retention dropped its key and
// hour rows) is replaced only when the run brings every thinned day of its
// month: the month's sums are then made anew from its days, all of which
// have their keys again. A run that brings some of a month's thinned days
// but not all cannot take their old keys out of the month's sums, so it
// keeps those days as they are stored and leaves its own figures of them
// out: the sums of the month and year stay equal to what the stored days
// say.
struct RunPlan {
  std::vector<std::string> kept;     // thinned days the run brings but keeps as stored
  std::set<std::string> monthsAnew;  // YYYY-MM summed anew from their days
  std::set<std::string> yearsAnew;   // YYYY summed anew from their months
};

// `thinned`: the router's stored thinned days in the months of the run.
RunPlan planRun(const RunHistory& run, const std::set<std::string>& thinned);

// The months (YYYY-MM) of the run's days, ascending.
std::vector<std::string> monthsOf(const RunHistory& run);

// The first and last ISO day text of a month: "2020-02" gives
// "2020-02-01", "2020-02-31" (the texts bound a range; no day is checked).
std::pair<std::string, std::string> daysOfMonth(const std::string& month);
// The same for a year: "2020" gives "2020-01-01", "2020-12-31".
std::pair<std::string, std::string> daysOfYear(const std::string& year);
// The first and last month text of a year: "2020" gives "2020-01", "2020-12".
std::pair<std::string, std::string> monthsOfYear(const std::string& year);

// --- Keys ---------------------------------------------------------------------
//
// A key (or service, host, partner) of up to kLongestKey bytes is stored as it is. A longer
// one, which only a damaged or hostile line brings, is stored bounded: its
// first kLongestKey bytes, '#' and 16 hex digits of a hash of the whole, so
// that it fits every index of both stores; its full text is kept once in
// long_keys. A stored key longer than kLongestKey is always a bounded one.
inline constexpr std::size_t kLongestKey = 1024;

std::string boundedKey(std::string_view key);
bool isBoundedKey(std::string_view stored);

// What a run stores: the run itself, or, when the plan keeps some of its
// days or it brings an over-long key, a copy without the kept days and
// with every such key, service, host and host's service or partner
// bounded. `longKeys` gets the full texts
// (bounded, full).
struct StoredRun {
  const RunHistory& run() const { return copy ? *copy : original; }
  const RunHistory& original;
  std::optional<RunHistory> copy;
  std::vector<std::pair<std::string, std::string>> longKeys;
};
StoredRun storedRun(const RunHistory& run, const RunPlan& plan);

}  // namespace loom
