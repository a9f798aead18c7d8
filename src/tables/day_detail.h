#pragma once
// The figures of every record date a run saw, for the history of runs: per
// date the bytes and matched records, the bytes by the hour of the line's
// timestamp, by service and by entry key of each of the four tables. Kept
// only when the history is written; added to wherever the tables are, once
// per addition, so a date's figures sum like the tables'.
//
// Beside them, when the history is written or HOST_GROUPS is set, each
// date's local hosts: the addresses of the address tables that lie in an
// account network. Every addition counts for its accounted address, and
// for the other address too when that one is local; for each of them the
// partner is the address on the other side.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "output/text_hash.h"
#include "tables/accounting_record.h"

namespace loom {

class DayDetail {
 public:
  using Sums = TextMap<double>;
  // Key texts with their bytes, in ascending byte-wise order of the texts.
  using SortedSums = std::vector<std::pair<std::string, double>>;

  // One local host on one date. Its sent and received bytes sum to its
  // hours, to its services and to its partners (as whole byte counts do,
  // in any order); a partner's bytes are those of the host's accS cell of
  // the partner plus its accD cell.
  struct Host {
    std::string host;  // the address text, as in the tables
    double sent = 0;      // the additions with the host as the record's source
    double received = 0;  // ... as its destination
    std::array<double, 24> hours{};
    SortedSums services;
    SortedSums partners;
    // The bytes of the partners cut away (cutPartners): with them the
    // partners still sum to sent + received.
    double otherPartners = 0;
  };
  // A host while it is added to text by text. The partners are summed apart
  // by the host's side (accounted, other), as the accS and accD cells are.
  struct LooseHost {
    double sent = 0;
    double received = 0;
    std::array<double, 24> hours{};
    Sums services;
    std::array<Sums, 2> partners;
  };

  struct Day {
    std::string date;  // the records' date text (field 6)
    double bytes = 0;
    std::uint64_t records = 0;       // matched records
    std::array<double, 24> hours{};  // bytes by the hour of the timestamp
    SortedSums services;
    // Entry key -> bytes, in the order accS, accD, accSI, accDI.
    std::array<SortedSums, 4> keys;
    std::vector<Host> hosts;  // ascending by address text
    // What was added text by text (see add()), until finish() sorts it in.
    Sums looseServices;
    std::array<Sums, 4> looseKeys;
    TextMap<LooseHost> looseHosts;
  };

  // A record that passed the date and drop filters.
  void matched(const AccountingRecord& e) { day(e.DATE).records += 1; }
  // One addition of the record's bytes, as the tables get it, by its texts:
  // forward when the source is the accounted side. The fast way adds on
  // key ids and hands the sums over sorted (dayOf(), then the keys).
  void add(const AccountingRecord& e, bool forward);
  // The same addition for the hosts: the accounted address, and the other
  // one when `otherIsLocal`.
  void addHosts(const AccountingRecord& e, bool forward, bool otherIsLocal);
  // Adds the figures of `other` (over a later slice of the log).
  void mergeFrom(const DayDetail& other);
  // Sorts what add() and mergeFrom() left into each date's sorted sums.
  void finish();
  // Every host of every date cut to its `keep` busiest partners.
  void cutPartners(std::size_t keep);

  // The figures of a date, made when it is new.
  Day& dayOf(std::string_view date) { return day(date); }
  // The dates in the order they first came.
  const std::vector<std::unique_ptr<Day>>& days() const { return days_; }
  bool empty() const { return days_.empty(); }

 private:
  Day& day(std::string_view date) {
    // The lines of a log come day after day: nearly every record is of the
    // date of the one before.
    if (last_ != nullptr && last_->date == date) return *last_;
    return daySlow(date);
  }
  Day& daySlow(std::string_view date);

  std::vector<std::unique_ptr<Day>> days_;
  TextMap<Day*> index_;
  Day* last_ = nullptr;
};

// Adds `loose` into the sorted sums `sorted`, keeping them sorted.
void addSorted(DayDetail::SortedSums& sorted, const DayDetail::Sums& loose);

// How many partners a host's date keeps by name when all are kept.
inline constexpr std::size_t kAllPartners = ~std::size_t{0};

// Which partners of a host and date are kept by name: of `bytes`, the
// partners' bytes in the byte-wise order of their texts, the `keep` with
// the most bytes, equal bytes the first in that order. `kept` gets a flag
// per partner. The one rule for the cut on texts and on ids.
void busiestPartners(const std::vector<double>& bytes, std::size_t keep, std::vector<char>& kept);

// The partners of `host` cut to the `keep` busiest (busiestPartners), in
// text order; the bytes of the others added to host.otherPartners in text
// order.
void cutPartners(DayDetail::Host& host, std::size_t keep);

}  // namespace loom
