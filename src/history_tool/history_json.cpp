#include "history_tool/history_json.h"

#include "export/json_writer.h"
#include "history_query/iso_day.h"

namespace loom {

std::string historyJson(const HistoryDocument& doc) {
  const PeriodFigures& f = doc.figures;
  std::string out;
  JsonWriter w(out);
  w.beginObject();
  w.newLine();
  w.key("format");
  w.string("loomtabulator-history");
  w.newLine();
  w.key("format_version");
  w.integer(kHistoryJsonVersion);
  w.newLine();
  w.key("generator");
  w.beginObject();
  w.key("name");
  w.string("LOOMtabulator");
  w.key("version");
  w.string(doc.version);
  w.endObject();
  w.newLine();
  w.key("router");
  w.string(f.router);
  w.newLine();
  w.key("from");
  w.string(isoDay(f.range.first));
  w.newLine();
  w.key("to");
  w.string(isoDay(f.range.last));
  w.newLine();
  w.key("by");
  w.string(stepName(doc.step));
  w.newLine();
  w.key("total_bytes");
  w.number(f.totalBytes);
  if (f.keylessDays > 0) {
    // Days whose entries the tables could not count (retention).
    w.newLine();
    w.key("keyless_days");
    w.number(static_cast<double>(f.keylessDays));
  }

  w.newLine();
  w.key("periods");
  w.beginArray();
  for (const StepBytes& s : f.steps) {
    w.newLine();
    w.beginObject();
    w.key("start");
    w.string(isoDay(s.days.first));
    w.key("bytes");
    w.number(s.bytes);
    w.endObject();
  }
  w.newLine();
  w.endArray();

  w.newLine();
  w.key("hours");
  w.beginArray();
  for (double bytes : f.hours) w.number(bytes);
  w.endArray();

  w.newLine();
  w.key("services");
  w.beginArray();
  for (const NamedService& s : doc.services) {
    w.newLine();
    w.beginObject();
    w.key("service");
    w.string(s.key);
    w.key("name");
    w.optionalString(s.name);
    w.key("bytes");
    w.number(s.bytes);
    w.key("share");
    w.number(s.share);
    w.endObject();
  }
  w.newLine();
  w.endArray();

  w.newLine();
  w.key("tables");
  w.beginArray();
  for (std::size_t tbl = 0; tbl < kHistoryTables; ++tbl) {
    w.newLine();
    w.beginObject();
    w.key("table");
    w.string(historyTableName(tbl));
    w.key("entries");
    w.beginArray();
    for (const TopEntry& e : f.tables[tbl]) {
      w.newLine();
      w.beginObject();
      w.key("key");
      w.string(e.key);
      w.key("bytes");
      w.number(e.bytes);
      w.key("share");
      w.number(shareOfPeriod(doc, e.bytes));
      w.key("previous_bytes");
      w.number(e.previousBytes);
      w.endObject();
    }
    w.newLine();
    w.endArray();
    w.endObject();
  }
  w.newLine();
  w.endArray();

  if (doc.overLimit) {
    w.newLine();
    w.key("over");
    w.beginArray();
    for (const KeyTotal& k : f.over) {
      w.newLine();
      w.beginObject();
      w.key("key");
      w.string(k.key);
      w.key("bytes");
      w.number(k.bytes);
      w.endObject();
    }
    w.newLine();
    w.endArray();
  }
  w.newLine();
  w.endObject();
  out += '\n';
  return out;
}

}  // namespace loom
