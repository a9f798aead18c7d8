#pragma once
// What one run hands the history database: the run itself and, per day in
// which it matched records, that day's figures.

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace loom {

// A key text and its bytes.
using KeyBytes = std::pair<std::string, double>;

// The day of one local host: an address of the address tables that lies
// in a network of NETS_TO_ACCOUNT. Its sent and received bytes sum to its
// hours, to its services and to its partners with otherPartners.
struct HostHistory {
  std::string host;                // the address text, as in the tables
  double sent = 0;                 // bytes of the additions with the host as the source
  double received = 0;             // ... as the destination
  std::array<double, 24> hours{};  // sent + received by the hour of the timestamp
  std::vector<KeyBytes> services;  // ascending by service key
  // The HISTORY_PARTNERS partners (the other address) with the most bytes,
  // equal bytes by ascending text; stored ascending by text.
  std::vector<KeyBytes> partners;
  double otherPartners = 0;  // the bytes of every other partner
};

struct DayHistory {
  std::string day;  // ISO date, YYYY-MM-DD
  double bytes = 0;
  std::uint64_t records = 0;             // matched records of the day
  std::array<double, 24> hours{};        // bytes by the hour of the line's timestamp
  std::vector<KeyBytes> services;        // by service key, before MISC folding
  std::array<std::vector<KeyBytes>, 4> keys;  // per table kind: entry key -> bytes
  std::vector<HostHistory> hosts;  // the local hosts, ascending by address text
};

struct RunHistory {
  std::string router;   // the BRICK_NAME pattern text, empty when unset
  std::string started;  // when the run started, ISO 8601 (or the date text)
  std::string today;    // the run's local date, ISO: the retention counts back from it
  std::vector<std::string> logs;  // the log file names as given
  std::string level;    // COMPACT, SHORT, LONG
  std::uint64_t analyzed = 0;
  std::uint64_t matched = 0;
  std::uint64_t dropped = 0;
  // Matched records whose date field is no calendar date: counted here,
  // stored in no day.
  std::uint64_t undated = 0;
  double undatedBytes = 0;
  std::vector<DayHistory> days;  // ascending by day, each day once
};

}  // namespace loom
