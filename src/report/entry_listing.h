#pragma once
// The entry listing of a section, as a listener of the walk over its
// table: every entry row (written with its partners at LONG level), then
// the grand total and the cumulated listing with shares.

#include "figures/entry_walk.h"
#include "report/section.h"

namespace loom {

class EntryListing final : public EntryListener {
 public:
  // `flushAtEnd`: the listing has its section's output to itself and hands
  // it to the documents when it ends.
  EntryListing(Section& section, bool flushAtEnd) : s_(section), flushAtEnd_(flushAtEnd) {}
  void entry(std::string_view key, const TrafficRow& row) override;
  void endEntries() override;

 private:
  // The grand total and the cumulated listing.
  void writeListingEnd();

  Section& s_;
  bool flushAtEnd_;
};

// With two documents that are not one and the same and no names to look
// up, the text and the HTML listing share nothing but the table, which is
// only read: they can be formatted and written side by side.
bool listingsApart(const Section& s);

}  // namespace loom
