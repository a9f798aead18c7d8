/*
 * Writes the history documents as CSV text, each built up in one string that is returned whole.
 * The period's document has seven columns; those of a host, a group or all groups share a layout
 * of nine. Rows of different kinds follow one another under a single head, and the last column
 * names the kind, so a reader can pick out the rows it wants. Both append functions write every
 * comma even where a figure is missing, which keeps the columns aligned.
 */
#include "history_tool/history_csv.h"

#include "export/csv_writer.h"
#include "history_query/iso_day.h"

namespace loom {

namespace {

// Borrows its texts and the name for the length of one append call: a temporary such as
// std::to_string(h) lives just long enough, but a row kept for later would dangle. Rows are filled
// by position, so the order of the fields must match the calls.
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
  // The name column stays empty both when the row kind has no name (a null pointer) and when the
  // entry has none (an empty optional).
  if (r.name && r.name->has_value()) appendCsvField(out, **r.name);
  out += ',';
  appendCsvNumber(out, r.bytes);
  out += ',';
  if (r.share) appendCsvNumber(out, *r.share);
  out += ',';
  if (r.previous) appendCsvNumber(out, *r.previous);
  out += ',';
  // Written without appendCsvField, as the kinds are fixed words of this code with no comma or
  // quote in them.
  out += r.row;
  out += kCsvLineEnd;
}

// A row of a host's or group's file; the figures it has not are empty.
struct SubjectRow {
  std::string_view key;
  const std::optional<std::string>* name = nullptr;
  std::optional<double> sent;
  std::optional<double> received;
  double bytes = 0;
  std::optional<double> share;
  std::optional<double> previous;
  std::string_view row;
};

// Writes the comma after the column as well, also for a missing value; callers must not add
// another.
void appendOptional(std::string& out, std::optional<double> value) {
  if (value) appendCsvNumber(out, *value);
  out += ',';
}

void append(std::string& out, std::string_view subject, const SubjectRow& r) {
  appendCsvField(out, subject);
  out += ',';
  appendCsvField(out, r.key);
  out += ',';
  if (r.name && r.name->has_value()) appendCsvField(out, **r.name);
  out += ',';
  appendOptional(out, r.sent);
  appendOptional(out, r.received);
  appendCsvNumber(out, r.bytes);
  out += ',';
  appendOptional(out, r.share);
  appendOptional(out, r.previous);
  out += r.row;
  out += kCsvLineEnd;
}

// The columns stand in the order in which the append for a SubjectRow writes them; a change to one
// needs the same change in the other.
constexpr std::string_view kSubjectHead =
    "subject,key,name,sent_bytes,received_bytes,bytes,share,previous_bytes,row";

// The rows every subject has: its totals and its steps.
void appendSubject(std::string& out, const HostFigures& f) {
  // The column for the period before holds one number, so its split goes into a second row. With
  // 300 sent and 700 received, after 100 and 400 before, the total row has 300, 700, 1000 and
  // previous 500; the next row has 100, 400 and 500.
  append(out, f.name, {"", nullptr, f.sent, f.received, f.sent + f.received, std::nullopt,
                       f.previousSent + f.previousReceived, "total"});
  append(out, f.name, {"", nullptr, f.previousSent, f.previousReceived,
                       f.previousSent + f.previousReceived, std::nullopt, std::nullopt,
                       "previous_total"});
  for (const SentReceived& s : f.steps) {
    append(out, f.name, {isoDay(s.days.first), nullptr, s.sent, s.received, s.sent + s.received,
                         std::nullopt, std::nullopt, "period"});
  }
}

// Ranked entries as rows of `kind`.
void appendEntries(std::string& out, const HostFigures& f, const std::vector<TopEntry>& entries,
                   std::string_view kind) {
  // Keeps the order of the entries as given. Shares are taken of the total of f, the subject the
  // entries belong to.
  for (const TopEntry& e : entries) {
    append(out, f.name, {e.key, nullptr, std::nullopt, std::nullopt, e.bytes,
                         shareOfTotal(f, e.bytes), e.previousBytes, kind});
  }
}

void appendOver(std::string& out, const std::vector<KeyTotal>& over) {
  for (const KeyTotal& k : over) {
    // The entry above the limit is its own subject here, so its key fills both of the first two
    // columns.
    append(out, k.key, {k.key, nullptr, std::nullopt, std::nullopt, k.bytes, std::nullopt,
                        std::nullopt, "over"});
  }
}

}  // namespace

std::string historyCsv(const HostDocument& doc) {
  const HostFigures& f = doc.figures;
  std::string out(kSubjectHead);
  out += kCsvLineEnd;
  appendSubject(out, f);
  for (std::size_t h = 0; h < f.hours.size(); ++h) {
    const std::string hour = std::to_string(h);
    append(out, f.name, {hour, nullptr, std::nullopt, std::nullopt, f.hours[h],
                         shareOfTotal(f, f.hours[h]), std::nullopt, "hour"});
  }
  for (const NamedService& s : doc.services) {
    append(out, f.name, {s.key, &s.name, std::nullopt, std::nullopt, s.bytes, s.share,
                         std::nullopt, "service"});
  }
  appendEntries(out, f, f.partners, "partner");
  // Written even when the rest is 0, with an empty key; the row column alone tells it from a
  // partner.
  append(out, f.name, {"", nullptr, std::nullopt, std::nullopt, f.otherPartners,
                       shareOfTotal(f, f.otherPartners), std::nullopt, "other_partners"});
  // Only a group's document lists hosts; for a single host these rows are left out.
  if (doc.group) appendEntries(out, f, f.hosts, "host");
  appendOver(out, overLimit(doc));
  return out;
}

std::string historyCsv(const GroupsDocument& doc) {
  std::string out(kSubjectHead);
  out += kCsvLineEnd;
  for (const HostFigures& g : doc.figures.groups) {
    // A group has its totals, steps and hosts here, but no rows for hours, services or partners.
    // The entries above the limit follow once, after the last group.
    appendSubject(out, g);
    appendEntries(out, g, g.hosts, "host");
  }
  appendOver(out, overLimit(doc));
  return out;
}

std::string historyCsv(const HistoryDocument& doc) {
  const PeriodFigures& f = doc.figures;
  // These seven names must keep the order in which the append for a CsvRow writes its fields.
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
      // The first column names the table, so a key found in two tables can be told apart.
      append(out, {historyTableName(tbl), e.key, nullptr, e.bytes, shareOfPeriod(doc, e.bytes),
                   e.previousBytes, "entry"});
    }
  }
  if (doc.overLimit) {
    for (const KeyTotal& k : f.over) {
      // Table 0 is named because the limit applies to source addresses. An address that is also
      // among the top entries appears twice, once as "entry" and once as "over", so adding up both
      // kinds would count it double.
      append(out, {historyTableName(0), k.key, nullptr, k.bytes, shareOfPeriod(doc, k.bytes),
                   std::nullopt, "over"});
    }
  }
  return out;
}

}  // namespace loom
