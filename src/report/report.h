#pragma once
// The classic report: a text document, an HTML document or both, with the
// title, a section per table in the order of the tables (the LONG-level
// heading, the entry listing, in the first the service breakdown, and the
// top ten) and the trailer.

#include <memory>
#include <optional>
#include <vector>

#include "figures/entry_walk.h"
#include "figures/figures.h"
#include "report/section.h"

namespace loom {

class EntryListing;

class ClassicReport {
 public:
  explicit ClassicReport(ReportContext context);
  ~ClassicReport();
  ClassicReport(const ClassicReport&) = delete;
  ClassicReport& operator=(const ClassicReport&) = delete;

  // The HTML head and the title.
  void begin();
  // One section: beginSection, a walk of the table's entry rows over the
  // listing's lanes (a caller may add listeners of its own to the first
  // lane), then endSection. `table` stays alive until endSection.
  void beginSection(const TableFigures& table);
  std::vector<EntryLane> listingLanes();
  // The service breakdown of the first section (from `run`) and the top ten.
  void endSection(const RunFigures& run);
  // The trailer; every line is handed to the documents.
  void end();

 private:
  ReportContext context_;
  ReportOutput out_;
  std::optional<Section> section_;
  // The listings of a section written side by side: one output each.
  std::optional<ReportOutput> textOut_;
  std::optional<ReportOutput> htmlOut_;
  std::vector<std::unique_ptr<Section>> laneSections_;
  std::vector<std::unique_ptr<EntryListing>> listings_;
};

}  // namespace loom
