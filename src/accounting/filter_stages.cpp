#include "accounting/filter_stages.h"

#include "config/export_settings.h"
#include "run/context.h"
#include "run/fatal.h"

namespace loom {

namespace {
constexpr const char* kBadDrop = "Error: Incorrect syntax/value for NETS_TO_DROP. Exiting.\n";
constexpr const char* kBadAccount =
    "Error: Incorrect syntax/value for NETS_TO_ACCOUNT. Exiting.\n";
// Only the LONG report lists each entry's partners.
bool partnerCellsRead(const Settings& s) {
  const std::string level = s.CFG_OUTPUT_LEVEL.value_or("");
  return level != "COMPACT" && level != "SHORT";
}

}  // namespace

FilterStages::FilterStages(RunContext& ctx)
    : ctx_(ctx),
      drop_(parseList(ctx.settings.netsToDrop, ctx.accounting.dotMaskBits)),
      account_(parseList(ctx.settings.netsToAccount, ctx.accounting.dotMaskBits)),
      accumulator_(ctx.tables, partnerCellsRead(ctx.settings), daySeriesWanted(ctx.settings)) {}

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
    if (networkContains(*entry.filter, aktSrc) || networkContains(*entry.filter, aktDest)) {
      ++ctx_.counters.countDropped;
      return true;
    }
  }
  return false;
}

void FilterStages::accountRecord(const AccountingRecord& eintrag, std::uint32_t aktSrc,
                                 std::uint32_t aktDest) {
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
  if (lastParsed_) lines += lastParsed_->netz;
  lines += "\nBits: ";
  if (lastParsed_) lines += lastParsed_->bits;
  lines += "\n";
  ctx_.out.write(lines);
  throw FatalStop(kBadAccount, std::string(kBadAccount));
}

}  // namespace loom
