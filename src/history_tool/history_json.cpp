#include "history_tool/history_json.h"

#include <array>
#include <cstdint>

#include "export/json_writer.h"
#include "figures/figures.h"
#include "history_query/iso_day.h"

namespace loom {

namespace {

// The head every document shares: format, version, generator, router and
// the period, each on a line of its own.
void appendHead(JsonWriter& w, std::string_view format, int version, const std::string& program,
                const std::string& router) {
  w.newLine();
  w.key("format");
  w.string(format);
  w.newLine();
  w.key("format_version");
  w.integer(static_cast<std::uint64_t>(version));
  w.newLine();
  w.key("generator");
  w.beginObject();
  w.key("name");
  w.string("LOOMtabulator");
  w.key("version");
  w.string(program);
  w.endObject();
  w.newLine();
  w.key("router");
  w.string(router);
}

void appendPeriod(JsonWriter& w, const DayRange& range, Step step, std::size_t daysWithoutDetail) {
  w.newLine();
  w.key("from");
  w.string(isoDay(range.first));
  w.newLine();
  w.key("to");
  w.string(isoDay(range.last));
  w.newLine();
  w.key("by");
  w.string(stepName(step));
  if (daysWithoutDetail > 0) {
    // Stored days the figures leave out: they have no host detail.
    w.newLine();
    w.key("days_without_detail");
    w.integer(daysWithoutDetail);
  }
}

void appendSentReceived(JsonWriter& w, const char* prefix, double sent, double received) {
  w.key(std::string(prefix) + "sent_bytes");
  w.number(sent);
  w.key(std::string(prefix) + "received_bytes");
  w.number(received);
}

void appendSteps(JsonWriter& w, const std::vector<SentReceived>& steps) {
  w.key("periods");
  w.beginArray();
  for (const SentReceived& s : steps) {
    w.newLine();
    w.beginObject();
    w.key("start");
    w.string(isoDay(s.days.first));
    appendSentReceived(w, "", s.sent, s.received);
    w.key("bytes");
    w.number(s.sent + s.received);
    w.endObject();
  }
  w.newLine();
  w.endArray();
}

void appendEntries(JsonWriter& w, const char* name, const std::vector<TopEntry>& entries,
                   double total) {
  w.key(name);
  w.beginArray();
  for (const TopEntry& e : entries) {
    w.newLine();
    w.beginObject();
    w.key("key");
    w.string(e.key);
    w.key("bytes");
    w.number(e.bytes);
    w.key("share");
    w.number(shareOf(e.bytes, total));
    w.key("previous_bytes");
    w.number(e.previousBytes);
    w.endObject();
  }
  w.newLine();
  w.endArray();
}

void appendOver(JsonWriter& w, const std::vector<KeyTotal>& over) {
  w.newLine();
  w.key("over");
  w.beginArray();
  for (const KeyTotal& k : over) {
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

// The hours and the services of a period, a host or a group.
void appendHoursAndServices(JsonWriter& w, const std::array<double, 24>& hours,
                            const std::vector<NamedService>& services) {
  w.key("hours");
  w.beginArray();
  for (double bytes : hours) w.number(bytes);
  w.endArray();
  w.newLine();
  w.key("services");
  w.beginArray();
  for (const NamedService& s : services) {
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
}

}  // namespace

std::string historyJson(const HistoryDocument& doc) {
  const PeriodFigures& f = doc.figures;
  std::string out;
  JsonWriter w(out);
  w.beginObject();
  appendHead(w, "loomtabulator-history", kHistoryJsonVersion, doc.version, f.router);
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
  if (f.prefix) {
    // The address tables' keys are networks of this length.
    w.newLine();
    w.key("prefix");
    w.integer(static_cast<std::uint64_t>(*f.prefix));
  }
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
  appendHoursAndServices(w, f.hours, doc.services);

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

std::string historyJson(const HostDocument& doc) {
  const HostFigures& f = doc.figures;
  const double total = doc.total();
  std::string out;
  JsonWriter w(out);
  w.beginObject();
  appendHead(w, doc.group ? kGroupJsonFormat : kHostJsonFormat,
             doc.group ? kGroupJsonVersion : kHostJsonVersion, doc.version, f.router);
  w.newLine();
  w.key(doc.group ? "group" : "host");
  w.string(f.name);
  appendPeriod(w, f.range, doc.step, f.daysWithoutDetail);
  w.newLine();
  appendSentReceived(w, "", f.sent, f.received);
  w.key("total_bytes");
  w.number(total);
  w.newLine();
  appendSentReceived(w, "previous_", f.previousSent, f.previousReceived);
  if (doc.group) {
    w.newLine();
    w.key("host_count");
    w.integer(f.hostCount);
  }
  w.newLine();
  appendSteps(w, f.steps);
  w.newLine();
  appendHoursAndServices(w, f.hours, doc.services);
  w.newLine();
  appendEntries(w, "partners", f.partners, total);
  w.newLine();
  w.key("other_partners_bytes");
  w.number(f.otherPartners);
  if (doc.group) {
    w.newLine();
    appendEntries(w, "hosts", f.hosts, total);
  }
  if (doc.overLimit) appendOver(w, overLimit(doc));
  w.newLine();
  w.endObject();
  out += '\n';
  return out;
}

std::string historyJson(const GroupsDocument& doc) {
  const GroupsFigures& f = doc.figures;
  std::string out;
  JsonWriter w(out);
  w.beginObject();
  appendHead(w, kGroupsJsonFormat, kGroupsJsonVersion, doc.version, f.router);
  appendPeriod(w, f.range, doc.step, f.daysWithoutDetail);
  w.newLine();
  w.key("groups");
  w.beginArray();
  for (const HostFigures& g : f.groups) {
    w.newLine();
    w.beginObject();
    w.key("group");
    w.string(g.name);
    appendSentReceived(w, "", g.sent, g.received);
    w.key("total_bytes");
    w.number(g.sent + g.received);
    appendSentReceived(w, "previous_", g.previousSent, g.previousReceived);
    w.key("host_count");
    w.integer(g.hostCount);
    w.newLine();
    appendSteps(w, g.steps);
    w.newLine();
    appendEntries(w, "hosts", g.hosts, g.sent + g.received);
    w.endObject();
  }
  w.newLine();
  w.endArray();
  if (doc.overLimit) appendOver(w, overLimit(doc));
  w.newLine();
  w.endObject();
  out += '\n';
  return out;
}

}  // namespace loom
