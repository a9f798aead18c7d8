/*
 * Decides from a record's two addresses whether it is dropped and, if not, which additions it
 * causes. Both network lists are parsed once in the constructor, and a malformed entry is kept as
 * an empty filter that throws when a record reaches it. The sums themselves go to the accumulator,
 * which reaches the tables at finish().
 */
#include "accounting/filter_stages.h"

#include "output/fatal.h"

namespace loom {

namespace {
constexpr const char* kBadDrop = "Error: Incorrect syntax/value for NETS_TO_DROP. Exiting.\n";
constexpr const char* kBadAccount =
    "Error: Incorrect syntax/value for NETS_TO_ACCOUNT. Exiting.\n";
}  // namespace

FilterStages::FilterStages(const RecordFilters& filters, KeptFigures keep,
                           const DotMaskBits& dotMaskBits, AccountingCounters& counters,
                           TrafficTables& tables, Sink& out)
    : counters_(counters),
      out_(out),
      drop_(parseList(filters.netsToDrop, dotMaskBits)),
      account_(parseList(filters.netsToAccount, dotMaskBits)),
      accumulator_(tables, keep.partnerCells, keep.daySums, keep.history) {
  if (keep.hosts) {
    // A malformed entry stops the run before any record is added, so the
    // well-formed ones are all that ever decide.
    std::vector<NetworkFilter> networks;
    for (const Entry& entry : account_) {
      if (entry.filter) networks.push_back(*entry.filter);
    }
    accumulator_.keepHosts(std::move(networks), keep.hostPartners);
  }
}

// Each Entry keeps only a view of its text, so the strings in `texts` must outlive the stages.
std::vector<FilterStages::Entry> FilterStages::parseList(const std::vector<std::string>& texts,
                                                         const DotMaskBits& dotMaskBits) {
  std::vector<Entry> entries;
  entries.reserve(texts.size());
  for (const std::string& text : texts) {
    entries.push_back(Entry{text, parseNetworkFilter(text, dotMaskBits)});
  }
  return entries;
}

bool FilterStages::checkDropFilters(std::uint32_t aktSrc, std::uint32_t aktDest) {
  for (const Entry& entry : drop_) {
    if (!entry.filter) throw FatalStop(kBadDrop, std::string(kBadDrop));
    lastParsed_ = &*entry.filter;
    // The first network holding either address ends the search, so a record is counted as dropped
    // once and later entries, even malformed ones, are not reached.
    if (networkContains(*entry.filter, aktSrc) || networkContains(*entry.filter, aktDest)) {
      ++counters_.countDropped;
      return true;
    }
  }
  return false;
}

void FilterStages::accountRecord(const AccountingRecord& eintrag, std::uint32_t aktSrc,
                                 std::uint32_t aktDest) {
  // There is no stop at a match: a source inside two overlapping networks is added twice. Within
  // one network the source wins, so a record with both addresses inside is added forward only.
  for (const Entry& entry : account_) {
    if (!entry.filter) malformedAccount(entry);
    lastParsed_ = &*entry.filter;
    if (networkContains(*entry.filter, aktSrc)) {
      accumulator_.forward(eintrag);
    } else if (networkContains(*entry.filter, aktDest)) {
      accumulator_.reverse(eintrag);
    }
  }
}

void FilterStages::malformedAccount(const Entry& entry) const {
  std::string lines = "FehlerFilter: ->";
  lines += entry.text;
  lines += "<-\nNetz: ";
  // This is the last well-formed filter reached, possibly from the drop list or an earlier record;
  // with none reached yet, both values stay blank.
  if (lastParsed_) lines += lastParsed_->netz;
  lines += "\nBits: ";
  if (lastParsed_) lines += lastParsed_->bits;
  lines += "\n";
  out_.write(lines);
  throw FatalStop(kBadAccount, std::string(kBadAccount));
}

}  // namespace loom
