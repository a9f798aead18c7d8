/*
 * Turns queried figures into what the reports show: services get their names and shares once, up
 * front, and the two limit checks give the entries that decide the tool's exit status.
 */
#include "history_tool/host_document.h"

#include <algorithm>

#include "figures/figures.h"

namespace loom {

double shareOfTotal(const HostFigures& figures, double bytes) {
  return shareOf(bytes, figures.sent + figures.received);
}

HostDocument makeHostDocument(const HostFigures& figures, bool group, std::string version,
                              Step step, std::size_t top, std::optional<double> overLimit,
                              NameLookup* services) {
  // The document keeps a reference to `figures`, not a copy, so the caller's figures must outlive
  // it.
  HostDocument doc{figures, group, std::move(version), step, top, overLimit, {}};
  doc.services.reserve(figures.services.size());
  for (const TopEntry& s : figures.services) {
    doc.services.push_back(
        namedService(s.key, s.bytes, shareOfTotal(figures, s.bytes), services));
  }
  return doc;
}

std::vector<KeyTotal> overLimit(const HostDocument& doc) {
  // Strictly above: a total of 1000 with a limit of 1000 gives an empty list.
  if (!doc.overLimit || !(doc.total() > *doc.overLimit)) return {};
  return {{doc.figures.name, doc.total()}};
}

std::vector<KeyTotal> overLimit(const GroupsDocument& doc) {
  std::vector<KeyTotal> over;
  if (!doc.overLimit) return over;
  for (const HostFigures& g : doc.figures.groups) {
    const double total = g.sent + g.received;
    if (total > *doc.overLimit) over.push_back({g.name, total});
  }
  std::sort(over.begin(), over.end(), busierFirst);
  return over;
}

}  // namespace loom
