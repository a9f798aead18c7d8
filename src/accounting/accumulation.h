#pragma once
// Adding records to the four traffic tables: per record sixteen additions,
// four per table, in the order accS, accD, accSI, accDI.
//
// Two accumulators do this. TrafficAccumulator runs in every reading of a
// log: it adds on key ids and hands the tables their sorted rows at the
// end. Accumulator adds literally, cell by cell, on the tables' maps: it is
// the reference the other one must equal to the bit, and the fallback that
// TrafficAccumulator hands over to when ids alone would not be exact.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tables/accounting_record.h"
#include "tables/day_detail.h"
#include "accounting/host_sums.h"
#include "accounting/key_interner.h"
#include "net/network_filter.h"
#include "accounting/pair_sums.h"
#include "accounting/sorted_rows.h"
#include "tables/traffic_table.h"

namespace loom {

// The additions done literally, cell by cell, on the tables' maps.
class Accumulator {
 public:
  explicit Accumulator(TrafficTables& tables);
  Accumulator(const Accumulator&) = delete;
  Accumulator& operator=(const Accumulator&) = delete;

  // The source is the accounted side.
  void forward(const AccountingRecord& eintrag);
  // The destination is the accounted side.
  void reverse(const AccountingRecord& eintrag);

 private:
  struct Slot {
    TrafficTable* table;
  };
  void add(Slot& slot, std::string_view row, std::string_view column,
           std::string_view dienst, double bytes);

  Slot accS_, accD_, accSI_, accDI_;
};

// One-off additions, for callers without a long-lived Accumulator.
void accumulateForward(TrafficTables& tables, const AccountingRecord& eintrag);
void accumulateReverse(TrafficTables& tables, const AccountingRecord& eintrag);

// The history's sums of every record date, on key ids: per date its bytes
// and hours, and per (date, id) the bytes of each table's entry keys and of
// each service. Dates get their index in the order they first come.
struct DateIdSums {
  std::uint32_t dateIndex(std::string_view date) {
    // The lines of a log come day after day.
    if (last < dates.size() && dates[last] == date) return last;
    auto [it, inserted] = index.try_emplace(std::string(date), std::uint32_t(dates.size()));
    if (inserted) {
      dates.emplace_back(date);
      bytes.push_back(0);
      hours.emplace_back();
    }
    return last = it->second;
  }

  std::vector<std::string> dates;
  std::unordered_map<std::string, std::uint32_t> index;
  std::uint32_t last = ~std::uint32_t{0};
  std::vector<double> bytes;
  std::vector<std::array<double, 24>> hours;
  PairSums accIp, othIp, accIf, othIf, services;  // (date index, key id)
};

// The additions of a whole log, done on numbers instead of texts.
//
// Why this is exact: every cell of the four tables receives the same
// additions in the same order as with Accumulator, only they are kept in
// arrays indexed by key ids. accS cell (a, o) and accD cell (o, a) always
// receive the same additions, so one sum serves both; the four "SUMME"
// rows are equal, so one set of service sums and one grand total serve all
// four. A key text "SUMME" or "GESAMT" would make cells of different kinds
// coincide; from the first record with such a text on, the sums so far are
// copied into the tables and the rest is added literally.
//
// With `partnerCells` false only the subtotals and the "SUMME" rows are
// kept: entry rows then hold just their "SUMME" cell. The COMPACT and
// SHORT reports read nothing else, and keeping a cell for every address
// pair is most of the cost of a big log.
//
// With `daySums` every addition also goes to the bytes of the record's
// date, handed to the tables' day series by finish(); with `history` to the
// date's figures for the history of runs (DayDetail); after keepHosts() to
// the date's local hosts (DayDetail::Day::hosts).
class TrafficAccumulator {
 public:
  explicit TrafficAccumulator(TrafficTables& tables, bool partnerCells = true,
                              bool daySums = false, bool history = false);
  TrafficAccumulator(const TrafficAccumulator&) = delete;
  TrafficAccumulator& operator=(const TrafficAccumulator&) = delete;

  // Keeps the figures of the local hosts: the addresses that one of the
  // account networks `networks` holds, each host and date with its
  // `partnersKept` busiest partners by name (cutPartners). Before the
  // first addition.
  void keepHosts(std::vector<NetworkFilter> networks, std::size_t partnersKept = kAllPartners);

  void forward(const AccountingRecord& eintrag);
  void reverse(const AccountingRecord& eintrag);
  // A record that passed the filters; counted in its date's history.
  void noteMatched(const AccountingRecord& eintrag) {
    if (history_) detail_.matched(eintrag);
  }
  // Hands the sums to the tables as sorted rows.
  void finish();

  // True while every addition was a whole number and the sum of their
  // sizes stays below 2^53: then every sum is exact whatever the order of
  // its additions, and two accumulators over two slices of a log may be
  // merged. Never true once additions were done literally.
  bool orderFree() const { return !literal_ && orderFree_; }
  double absoluteSum() const { return absoluteSum_; }
  // Adds the sums of `other` (over a later slice of the log) to these.
  // Only for two accumulators that are both orderFree. The partner cells
  // of `other` are kept aside and join these when the rows are built, or
  // before the next addition, whichever comes first.
  void mergeFrom(TrafficAccumulator& other);

 private:
  struct Keys {
    KeyInterner addresses, interfaces, services;
  };
  // Ports written the usual way find their id by their number, without
  // hashing or comparing text.
  std::uint32_t portId(std::uint32_t port);
  std::uint32_t interfaceId(std::string_view text);
  void add(const AccountingRecord& e, bool forward);
  void addPending();
  void foldMergedPairs();
  void sizeArrays();
  void copyIntoTables();
  template <typename T>
  static void ensure(std::vector<T>& v, std::size_t n) {
    if (v.size() < n) v.resize(std::max<std::size_t>(n, v.size() * 2), T{});
  }

  TrafficTables& tables_;
  std::shared_ptr<Keys> keys_;
  NumberIds quadIds_;
  std::vector<std::uint32_t> portIds_;       // by port number
  std::vector<std::uint32_t> interfaceIds_;  // the router, then by number
  PairSums ipPairs_;  // (accounted address, other address)
  PairSums ifPairs_;  // (accounted interface, other interface)
  // The pair sums of accumulators merged in, on this one's ids.
  PairSumList mergedIpPairs_, mergedIfPairs_;
  bool partnerCells_;
  bool daySums_;
  DaySums days_;
  // With `history` every addition also goes to the figures of its date:
  // on ids into dateSums_ while the additions are on ids, literally into
  // detail_ once they are not; finish() hands both to the tables as one.
  bool history_;
  // The local hosts' sums on ids, after keepHosts(); into detail_ like the
  // date sums.
  std::unique_ptr<HostIdSums> hosts_;
  DateIdSums dateSums_;
  DayDetail detail_;
  bool keepsDates() const { return history_ || hosts_ != nullptr; }
  void addHostSums();
  void mergeDateSums(TrafficAccumulator& other, const std::vector<std::uint32_t>& ip,
                     const std::vector<std::uint32_t>& itf, const std::vector<std::uint32_t>& sv);
  void dateSumsIntoDetail();
  std::vector<double> accIpSum_, othIpSum_, accIfSum_, othIfSum_;
  // Which ids have a row in each table (needed without partner cells).
  std::vector<char> accIpSeen_, othIpSeen_, accIfSeen_, othIfSeen_;
  std::vector<double> serviceSum_;
  std::vector<char> serviceSeen_;
  double gesamt_ = 0;
  bool any_ = false;
  bool orderFree_ = true;
  double absoluteSum_ = 0;
  // Set once a key text was "SUMME" or "GESAMT": every later record is
  // added literally.
  std::unique_ptr<Accumulator> literal_;

  // Additions wait in small batches: the cells of a whole batch are
  // prefetched before the first is touched, so the cache misses of a big
  // table overlap instead of coming one after another. The batch is added
  // in record order, so every cell sees its additions in the same order.
  struct Pending {
    // Addresses and ports written as usual wait as their numbers and get
    // their ids in the batch, where the lookups can be prefetched too.
    std::uint32_t a, o, ai, oi, sv;
    bool aIsNumber, oIsNumber, svIsPort;
    bool forward;  // the source is the accounted side
    double bytes;
    // The record's date index and hour (-1: none), with `history` or the
    // hosts.
    std::uint32_t date;
    int hour;
  };
  // Addresses written the usual way find their id by their number.
  std::uint32_t quadId(std::uint32_t number);
  static constexpr std::size_t kBatch = 64;
  std::vector<Pending> pending_;  // at most kBatch, in record order
};

}  // namespace loom
