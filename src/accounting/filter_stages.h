#pragma once
// The drop stage and the account stage of a record, over the two network
// lists of the settings.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tables/accounting_record.h"
#include "accounting/accounting_state.h"
#include "accounting/accumulation.h"
#include "net/network_filter.h"
#include "config/run_options.h"
#include "output/sink.h"

namespace loom {

// What reading the records takes from the run's options and settings.
struct RecordFilters {
  // The router's and the date's patterns: none when BRICK_NAME is empty,
  // when the date counts as false (RunOptions::router, RunOptions::date).
  const std::optional<std::string>& router;
  const std::optional<std::string>& date;
  // The two network lists, an entry per text as written (Settings).
  const std::vector<std::string>& netsToAccount;
  const std::vector<std::string>& netsToDrop;
  bool nothingToDrop = false;
};

class FilterStages {
 public:
  // Parses the two network lists of `filters`; lives while the log is read.
  // Counts dropped records in `counters`, hands sums to `tables`, and writes
  // the diagnostic lines of a malformed account network to `out`.
  // `keep` says what the documents will read beyond the entry rows.
  FilterStages(const RecordFilters& filters, KeptFigures keep, const DotMaskBits& dotMaskBits,
               AccountingCounters& counters, TrafficTables& tables, Sink& out);

  // A record that passed the date and drop filters, before it is
  // accounted.
  void noteMatched(const AccountingRecord& eintrag) { accumulator_.noteMatched(eintrag); }

  // True when a drop network holds either address; counts countDropped.
  // Throws FatalStop at a malformed entry that is reached.
  bool checkDropFilters(std::uint32_t aktSrc, std::uint32_t aktDest);

  // Adds the record once per account network: forward when it holds the
  // source, else reverse when it holds the destination. Throws FatalStop
  // (after the diagnostic lines on stdout) at a malformed entry reached.
  void accountRecord(const AccountingRecord& eintrag, std::uint32_t aktSrc,
                     std::uint32_t aktDest);

  // Hands the sums of all records to the tables; called at end of input.
  void finish() { accumulator_.finish(); }
  TrafficAccumulator& accumulator() { return accumulator_; }

 private:
  struct Entry {
    std::string_view text;
    std::optional<NetworkFilter> filter;  // nullopt: malformed
  };
  static std::vector<Entry> parseList(const std::vector<std::string>& texts,
                                      const DotMaskBits& dotMaskBits);
  [[noreturn]] void malformedAccount(const Entry& entry) const;

  AccountingCounters& counters_;
  Sink& out_;
  // Every entry is parsed once up front; reaching an entry then stands for
  // parsing it, so a malformed one still stops the run at the first record
  // that gets to it and not before.
  std::vector<Entry> drop_;
  std::vector<Entry> account_;
  // The filter reached last in either list: its netz and bits are what the
  // account-list diagnostic shows.
  const NetworkFilter* lastParsed_ = nullptr;
  TrafficAccumulator accumulator_;
};

}  // namespace loom
