/*
 * Gives a run the settings for a JSON export, a CSV export and a dashboard page, then reads back
 * and cross-checks what was written. exportLines and readExports share three fixed names in the
 * scratch directory, so the results of one run must be read before exportLines is called for the
 * next, which deletes them. checkExports works on the texts alone: it walks the JSON first,
 * counting the rows it implies, then holds the dashboard and the CSV against those counts.
 */
#include "export_runs.h"

#include <unistd.h>

#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include "export_check.h"
#include "fuzz_check.h"
#include "fuzz_runs.h"
#include "support/files.h"

namespace loomfuzz {

std::string exportLines() {
  const std::string json = scratch().file("export.json");
  const std::string csv = scratch().file("export.csv");
  ::unlink(json.c_str());
  const std::string dashboard = scratch().file("dashboard.html");
  ::unlink(json.c_str());
  ::unlink(csv.c_str());
  ::unlink(dashboard.c_str());
  return "\nOUTPUT_JSON_FILENAME = " + json + "\nOUTPUT_CSV_FILENAME = " + csv +
         "\nOUTPUT_DASHBOARD_FILENAME = " + dashboard + "\n";
}

Exports readExports() {
  return Exports{loomtest::readFile(scratch().file("export.json")),
                 loomtest::readFile(scratch().file("export.csv")),
                 loomtest::readFile(scratch().file("dashboard.html"))};
}

// Cuts from the marker through the end of its line, so the rest can be compared with the log of a
// run without exports. With the marker at 10 and the newline at 40, 31 characters go. Without a
// newline, npos + 1 wraps to 0 and the count becomes huge, so erase cuts to the end of the text.
std::string withoutExportsLine(std::string runLog) {
  const std::size_t at = runLog.find("Exports written: JSON ");
  LOOMFUZZ_CHECK(at != std::string::npos);
  runLog.erase(at, runLog.find('\n', at) + 1 - at);
  return runLog;
}

void checkExports(const Exports& e, bool partners) {
  using exportcheck::Json;
  const std::optional<Json> doc = exportcheck::JsonParser::parse(e.json);
  LOOMFUZZ_CHECK(doc && doc->kind == Json::Object);
  static constexpr std::string_view kMembers[] = {
      "format", "format_version", "generator", "created", "generated_at", "logs",
      "router", "date", "output_level", "output_format", "records", "total_bytes",
      "services_watermark", "services", "days", "tables"};
  // Comparing the count first keeps the indexing below in range; together the two checks also rule
  // out extra, repeated or reordered members.
  LOOMFUZZ_CHECK(doc->names.size() == std::size(kMembers));
  for (std::size_t i = 0; i < std::size(kMembers); ++i) {
    LOOMFUZZ_CHECK(doc->names[i] == kMembers[i]);
  }
  auto numberOrNull = [](const Json* v) {
    return v && (v->kind == Json::Number || v->kind == Json::Null);
  };
  LOOMFUZZ_CHECK(numberOrNull(doc->member("total_bytes")));
  const Json& services = *doc->member("services");
  const Json& days = *doc->member("days");
  const Json& tables = *doc->member("tables");
  LOOMFUZZ_CHECK(services.kind == Json::Array && days.kind == Json::Array);
  LOOMFUZZ_CHECK(tables.kind == Json::Array && tables.items.size() == 4);
  // Counts the CSV rows the document calls for: one per service, day, table entry and partner. Two
  // services, three days and one entry with two partners make 2 + 3 + 1 + 2 = 8, so the CSV must
  // have 9 records with its header.
  std::size_t rows = services.items.size() + days.items.size();
  static constexpr std::string_view kTables[] = {"source_address", "destination_address",
                                                 "source_interface", "destination_interface"};
  for (std::size_t t = 0; t < 4; ++t) {
    const Json& table = tables.items[t];
    LOOMFUZZ_CHECK(table.member("table") && table.member("table")->text == kTables[t]);
    const Json* entries = table.member("entries");
    LOOMFUZZ_CHECK(entries && entries->kind == Json::Array);
    for (const Json& entry : entries->items) {
      ++rows;
      LOOMFUZZ_CHECK(entry.member("key") && entry.member("key")->kind == Json::String);
      LOOMFUZZ_CHECK(numberOrNull(entry.member("bytes")) && numberOrNull(entry.member("share")));
      const Json* list = entry.member("partners");
      // The partner list must be present exactly when the caller expects it; a list that turns up
      // unasked fails as well.
      LOOMFUZZ_CHECK((list != nullptr) == partners);
      if (list) rows += list->items.size();
    }
  }

  // The dashboard: one whole UTF-8 page whose log texts stayed text, with
  // a bar for every day of the document (and maybe silent days between).
  const std::string& page = e.dashboard;
  LOOMFUZZ_CHECK(page.ends_with("</html>\n") && exportcheck::validUtf8(page));
  LOOMFUZZ_CHECK(page.find("<script") == std::string::npos);
  // The cast matters where char is signed: bytes of multi-byte UTF-8 characters would be negative
  // there and fail the comparison. Tabs and carriage returns are refused too.
  for (char c : page) LOOMFUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 || c == '\n');
  std::size_t bars = 0;
  const std::size_t daysStart = page.find("id=\"days\"");
  const std::size_t daysEnd = page.find("</figure>", daysStart);
  LOOMFUZZ_CHECK(daysStart != std::string::npos && daysEnd != std::string::npos);
  // Only bars between the days marker and the end of its figure count. Since daysEnd is known not
  // to be npos, a search that finds nothing returns npos and ends the loop.
  for (std::size_t at = page.find("<rect class=\"bar\"", daysStart); at < daysEnd;
       at = page.find("<rect class=\"bar\"", at + 1)) {
    ++bars;
  }
  LOOMFUZZ_CHECK(bars >= days.items.size());

  const auto records = exportcheck::readCsv(e.csv);
  LOOMFUZZ_CHECK(records && !records->empty());
  LOOMFUZZ_CHECK(((*records)[0] == std::vector<std::string>{"table", "key", "name", "partner",
                                                             "partner_name", "bytes", "share",
                                                             "row"}));
  LOOMFUZZ_CHECK(records->size() == rows + 1);
  for (const auto& record : *records) {
    LOOMFUZZ_CHECK(record.size() == 8);
    for (const std::string& field : record) LOOMFUZZ_CHECK(exportcheck::validUtf8(field));
  }
}

}  // namespace loomfuzz
