#include "history_tool/history_document.h"

#include "config/text_value.h"
#include "figures/figures.h"
#include "figures/names.h"

namespace loom {

HistoryDocument makeHistoryDocument(const PeriodFigures& figures, std::string version, Step step,
                                    std::size_t top, std::optional<double> overLimit,
                                    NameLookup* services) {
  HistoryDocument doc{figures, std::move(version), step, top, overLimit, {}};
  doc.services.reserve(figures.services.size());
  for (const KeyTotal& s : figures.services) {
    doc.services.push_back(namedService(s.key, s.bytes, shareOfPeriod(doc, s.bytes), services));
  }
  return doc;
}

NamedService namedService(std::string_view key, double bytes, double share,
                          NameLookup* services) {
  NamedService named{key, std::nullopt, bytes, share};
  std::string name = upperAscii(serviceName(services, key));
  if (name != key) named.name = std::move(name);
  return named;
}

double shareOfPeriod(const HistoryDocument& doc, double bytes) {
  return shareOf(bytes, doc.figures.totalBytes);
}

std::string_view historyTableName(std::size_t tbl) {
  return tableName(kTableKinds[tbl]);
}

}  // namespace loom
