#pragma once
// The machine-readable exports of a run: a JSON document and a CSV file
// with the run's figures. Both are written as streams while the run walks
// its tables: the walk hands every entry row to entry(), which formats it
// for both documents at once, so the tables are read once for the reports
// and the exports together.
//
// JSON: one object with the run's description, the record counts, the
// grand total, the services, the days, with HOST_GROUPS the groups, and the
// four tables with their entries and, when partners are asked for, each
// entry's partners.
// CSV: the header "table,key,name,partner,partner_name,bytes,share,row", a
// row per entry, after it a row per partner (when asked for), then a row
// per service and per day, and with HOST_GROUPS two per group (sent,
// received); the column "row" says which kind a row is.

#include <optional>
#include <string>
#include <string_view>

#include "export/json_writer.h"
#include "figures/entry_walk.h"
#include "figures/figures.h"
#include "output/sink.h"

namespace loom {

class TrafficExport final : public EntryListener {
 public:
  // A null sink leaves its document out. With `partners` (the LONG level)
  // every entry also lists its partner cells.
  TrafficExport(Sink* json, Sink* csv, bool partners);
  TrafficExport(const TrafficExport&) = delete;
  TrafficExport& operator=(const TrafficExport&) = delete;

  // The start of both documents.
  void begin(const RunFigures& figures);
  // One table: beginTable, entry() for each entry row in key order,
  // endTable. The four tables come in the report's order; `table` stays
  // alive until endTable.
  void beginTable(const TableFigures& table);
  void entry(std::string_view key, const TrafficRow& row) override;
  void endTable();
  // The end of both documents; everything is handed to the sinks.
  void finish();

 private:
  // The partners of one entry row into the JSON text (when written) and
  // the CSV rows, each row starting with `csvPrefix`.
  void partners(std::string* json, std::string_view csvPrefix, const TrafficRow& row);
  void slowPartner(std::string* json, std::string_view csvPrefix, const PartnerFigure& p,
                   bool first);
  void flushSome();
  // The parts of begin(): the run's description and counts, the services,
  // the days.
  void writeRunHead(const RunFigures& figures);
  void writeServices(const RunFigures& figures);
  void writeDays(const RunFigures& figures);
  void writeGroups(const RunFigures& figures);

  Sink* jsonSink_;
  Sink* csvSink_;
  bool partners_;
  std::string json_;
  std::string csv_;
  std::string csvTail_;  // the service and day rows, written last
  JsonWriter w_;
  const TableFigures* table_ = nullptr;
};

}  // namespace loom
