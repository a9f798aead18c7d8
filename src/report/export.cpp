/*
 * Writes the figures of a run as one JSON document, as CSV rows, or as both in a single pass. The
 * calls must come in order: begin, then for each table either writeTable or beginTable, entry and
 * endTable, and last finish. begin leaves the JSON object and its "tables" array open, and finish
 * closes them. Output gathers in one buffer per format and goes to its sink in large pieces. A
 * null sink switches its format off.
 */
#include "report/export.h"

#include "report/csv_writer.h"

namespace loom {

namespace {

// A threshold, not a limit: the size is tested after a whole entry, so a piece can be larger.
constexpr std::size_t kChunk = 1 << 20;
constexpr std::string_view kCsvHeader = "table,key,name,partner,partner_name,bytes,share\r\n";

// A missing name leaves the field empty; the caller writes the commas either way, so the columns
// stay in place.
void appendCsvName(std::string& out, const std::optional<std::string>& name) {
  if (name) appendCsvField(out, *name);
}

// table,key,name,partner,partner_name,bytes,share; the partner columns and
// the share are left empty where there is none.
void appendCsvRow(std::string& out, std::string_view table, std::string_view key,
                  const std::optional<std::string>& name, const PartnerFigure* partner,
                  double bytes, const double* share) {
  // Written without quoting, so the table name must hold no comma, quote or line break. The
  // callers pass fixed words.
  out += table;
  out.push_back(',');
  appendCsvField(out, key);
  out.push_back(',');
  appendCsvName(out, name);
  out.push_back(',');
  if (partner) appendCsvField(out, partner->key);
  out.push_back(',');
  if (partner) appendCsvName(out, partner->name);
  out.push_back(',');
  appendCsvNumber(out, bytes);
  out.push_back(',');
  if (share) appendCsvNumber(out, *share);
  out += kCsvLineEnd;
}

}  // namespace

// The sinks are kept as plain pointers and must live until finish has written to them.
TrafficExport::TrafficExport(Sink* json, Sink* csv, bool partners)
    : jsonSink_(json), csvSink_(csv), partners_(partners), w_(json_) {}

void TrafficExport::begin(RunFigures figures) {
  // Kept beyond this call because finish needs the services and days again for the CSV.
  figures_ = std::move(figures);
  const RunFigures& f = figures_;
  // Must come before the return below, or a CSV without JSON would have no header.
  if (csvSink_) csv_ += kCsvHeader;
  if (!jsonSink_) return;

  w_.beginObject();
  w_.newLine();
  w_.key("format");
  w_.string("loomtabulator-traffic");
  w_.newLine();
  w_.key("format_version");
  w_.integer(1);
  w_.newLine();
  w_.key("generator");
  w_.beginObject();
  w_.key("name");
  w_.string("LOOMtabulator");
  w_.key("version");
  w_.string(f.version);
  w_.endObject();
  w_.newLine();
  w_.key("created");
  w_.string(f.created);
  w_.newLine();
  w_.key("generated_at");
  w_.optionalString(f.generatedAt);
  w_.newLine();
  w_.key("logs");
  w_.beginArray();
  for (const std::string& log : f.logs) w_.string(log);
  w_.endArray();
  w_.newLine();
  w_.key("router");
  w_.optionalString(f.router);
  w_.newLine();
  w_.key("date");
  w_.optionalString(f.date);
  w_.newLine();
  w_.key("output_level");
  w_.string(f.level);
  w_.newLine();
  w_.key("output_format");
  w_.string(f.format);
  w_.newLine();
  w_.key("records");
  w_.beginObject();
  w_.key("analyzed");
  w_.integer(f.records.analyzed);
  w_.key("matched");
  w_.integer(f.records.matched);
  w_.key("dropped");
  w_.integer(f.records.dropped);
  w_.endObject();
  w_.newLine();
  w_.key("total_bytes");
  w_.number(f.totalBytes);
  w_.newLine();
  w_.key("services_watermark");
  w_.number(f.servicesWatermark);

  w_.newLine();
  w_.key("services");
  w_.beginArray();
  for (const ServiceFigure& s : f.services) {
    w_.newLine();
    w_.beginObject();
    w_.key("service");
    w_.string(s.key);
    w_.key("name");
    w_.optionalString(s.name);
    w_.key("bytes");
    w_.number(s.bytes);
    w_.key("share");
    w_.number(s.share);
    w_.endObject();
  }
  w_.newLine();
  w_.endArray();

  w_.newLine();
  w_.key("days");
  w_.beginArray();
  for (const DayFigure& d : f.days) {
    w_.newLine();
    w_.beginObject();
    w_.key("date");
    w_.string(d.date);
    w_.key("bytes");
    w_.number(d.bytes);
    w_.endObject();
  }
  w_.newLine();
  w_.endArray();

  w_.newLine();
  w_.key("tables");
  // Left open on purpose: each beginTable adds an object to it.
  w_.beginArray();
}

void TrafficExport::beginTable(TableFigures table) {
  // Needed for CSV too, so it comes before the test for JSON: entry reads table_ without checking
  // that it is set.
  table_.emplace(std::move(table));
  if (!jsonSink_) return;
  w_.newLine();
  w_.beginObject();
  w_.key("table");
  w_.string(tableName(table_->kind()));
  w_.key("entries");
  w_.beginArray();
}

void TrafficExport::entry(std::string_view key, const TrafficRow& row) {
  // Worked out once for both formats, so the entry's name is looked up a single time.
  const EntryFigure e = table_->entry(key, row);
  if (jsonSink_) {
    w_.newLine();
    w_.beginObject();
    w_.key("key");
    w_.string(e.key);
    w_.key("name");
    w_.optionalString(e.name);
    w_.key("bytes");
    w_.number(e.bytes);
    w_.key("share");
    w_.number(e.share);
    if (partners_) {
      w_.key("partners");
      w_.beginArray();
      table_->forEachPartner(row, [&](const PartnerFigure& p) {
        w_.beginObject();
        w_.key("key");
        w_.string(p.key);
        w_.key("name");
        w_.optionalString(p.name);
        w_.key("bytes");
        w_.number(p.bytes);
        w_.endObject();
      });
      w_.endArray();
    }
    w_.endObject();
  }
  if (csvSink_) {
    const std::string_view table = tableName(table_->kind());
    // The entry's own row has a share and no partner; each partner row has a partner and no share.
    // An entry with two partners thus gives three rows, and the rows with an empty partner column
    // hold the entry totals.
    appendCsvRow(csv_, table, e.key, e.name, nullptr, e.bytes, &e.share);
    if (partners_) {
      table_->forEachPartner(row, [&](const PartnerFigure& p) {
        appendCsvRow(csv_, table, e.key, e.name, &p, p.bytes, nullptr);
      });
    }
  }
  // Between entries both buffers end on a complete piece, and no view into them is held, so they
  // can be emptied here.
  flushSome();
}

void TrafficExport::endTable() {
  if (jsonSink_) {
    w_.newLine();
    w_.endArray();
    w_.endObject();
  }
  table_.reset();
}

void TrafficExport::writeTable(TableFigures table) {
  beginTable(std::move(table));
  // beginTable has moved the argument into table_, so the walk must use the member.
  table_->forEachEntryRow([&](std::string_view key, const TrafficRow& row) { entry(key, row); });
  endTable();
}

void TrafficExport::finish() {
  if (jsonSink_) {
    w_.newLine();
    w_.endArray();  // tables
    w_.newLine();
    w_.endObject();
    json_.push_back('\n');
  }
  if (csvSink_) {
    // In the CSV, services and days follow the tables as rows of the same columns, told apart by
    // the first one. A day has neither name nor share.
    for (const ServiceFigure& s : figures_.services) {
      appendCsvRow(csv_, "service", s.key, s.name, nullptr, s.bytes, &s.share);
    }
    for (const DayFigure& d : figures_.days) {
      appendCsvRow(csv_, "day", d.date, std::nullopt, nullptr, d.bytes, nullptr);
    }
  }
  // Writes what stayed below the threshold. Without this call a small export would never reach its
  // sink.
  if (jsonSink_ && !json_.empty()) jsonSink_->write(json_);
  if (csvSink_ && !csv_.empty()) csvSink_->write(csv_);
  json_.clear();
  csv_.clear();
}

// The sinks need no null test: a buffer grows only when its sink is set, so an unused one never
// reaches the threshold.
void TrafficExport::flushSome() {
  if (json_.size() >= kChunk) {
    jsonSink_->write(json_);
    json_.clear();
  }
  if (csv_.size() >= kChunk) {
    csvSink_->write(csv_);
    csv_.clear();
  }
}

}  // namespace loom
