#include "history_tool/history_csv.h"

#include "export/csv_writer.h"
#include "history_query/iso_day.h"

namespace loom {

namespace {

struct CsvRow {
  std::string_view table;
  std::string_view key;
  const std::optional<std::string>* name = nullptr;
  double bytes = 0;
  std::optional<double> share;
  std::optional<double> previous;
  std::string_view row;
};

void append(std::string& out, const CsvRow& r) {
  appendCsvField(out, r.table);
  out += ',';
  appendCsvField(out, r.key);
  out += ',';
  if (r.name && r.name->has_value()) appendCsvField(out, **r.name);
  out += ',';
  appendCsvNumber(out, r.bytes);
  out += ',';
  if (r.share) appendCsvNumber(out, *r.share);
  out += ',';
  if (r.previous) appendCsvNumber(out, *r.previous);
  out += ',';
  out += r.row;
  out += kCsvLineEnd;
}

}  // namespace

std::string historyCsv(const HistoryDocument& doc) {
  const PeriodFigures& f = doc.figures;
  std::string out = "table,key,name,bytes,share,previous_bytes,row";
  out += kCsvLineEnd;
  for (const StepBytes& s : f.steps) {
    append(out, {"period", isoDay(s.days.first), nullptr, s.bytes, std::nullopt, std::nullopt, "period"});
  }
  for (std::size_t h = 0; h < f.hours.size(); ++h) {
    append(out, {"hour", std::to_string(h), nullptr, f.hours[h], shareOfPeriod(doc, f.hours[h]),
                 std::nullopt, "hour"});
  }
  for (const NamedService& s : doc.services) {
    append(out, {"service", s.key, &s.name, s.bytes, s.share, std::nullopt, "service"});
  }
  for (std::size_t tbl = 0; tbl < kHistoryTables; ++tbl) {
    for (const TopEntry& e : f.tables[tbl]) {
      append(out, {historyTableName(tbl), e.key, nullptr, e.bytes, shareOfPeriod(doc, e.bytes),
                   e.previousBytes, "entry"});
    }
  }
  if (doc.overLimit) {
    for (const KeyTotal& k : f.over) {
      append(out, {historyTableName(0), k.key, nullptr, k.bytes, shareOfPeriod(doc, k.bytes),
                   std::nullopt, "over"});
    }
  }
  return out;
}

}  // namespace loom
