#include "history_tool/history_text.h"

#include <algorithm>
#include <array>

#include "figures/figures.h"
#include "figures/format.h"
#include "history_query/iso_day.h"
#include "output/json_string.h"

namespace loom {

namespace {

// A block of rows whose columns are as wide as their widest cell; text
// columns are left-aligned, figures right-aligned.
class Columns {
 public:
  explicit Columns(std::vector<bool> rightAligned) : right_(std::move(rightAligned)) {}
  void row(std::vector<std::string> cells) { rows_.push_back(std::move(cells)); }
  void appendTo(std::string& out) const {
    std::vector<std::size_t> width(right_.size(), 0);
    for (const auto& r : rows_) {
      for (std::size_t c = 0; c < r.size(); ++c) width[c] = std::max(width[c], r[c].size());
    }
    for (const auto& r : rows_) {
      std::string line = "  ";
      for (std::size_t c = 0; c < r.size(); ++c) {
        if (c > 0) line += "  ";
        if (right_[c]) {
          appendRight(line, r[c], width[c]);
        } else {
          line += r[c];
          if (c + 1 < r.size()) line.append(width[c] - r[c].size(), ' ');
        }
      }
      while (!line.empty() && line.back() == ' ') line.pop_back();
      out += line;
      out += '\n';
    }
  }

 private:
  std::vector<bool> right_;
  std::vector<std::vector<std::string>> rows_;
};

std::string percent(double fraction) {
  std::string out;
  appendPercent(out, fraction * 100);
  while (!out.empty() && out.front() == ' ') out.erase(0, 1);
  return out + "%";
}

std::string count(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The note on days whose host detail is missing; nothing when none is.
std::string detailNote(std::size_t daysWithoutDetail) {
  if (daysWithoutDetail == 0) return {};
  return "\nNote: " + count(daysWithoutDetail, "day", "days") + " of the period " +
         (daysWithoutDetail == 1 ? "was" : "were") +
         " stored without host detail (by a release before it,\n"
         "or HISTORY_KEEP_DAYS dropped it): the figures below leave them out.\n";
}

// Ranked entries with their share of `total` and their bytes before.
void appendRanked(std::string& out, const std::string& title, const std::vector<TopEntry>& entries,
                  double total) {
  out += "\n" + title + ":\n";
  Columns top({true, false, true, true, true});
  top.row({"#", "Key", "Bytes", "Share", "Previous period"});
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const TopEntry& e = entries[i];
    top.row({std::to_string(i + 1) + ".", shownText(e.key), formatByteCount(e.bytes),
             percent(shareOf(e.bytes, total)), formatByteCount(e.previousBytes)});
  }
  if (entries.empty()) top.row({"", "None", "", "", ""});
  top.appendTo(out);
}

// The steps with sent, received and both.
void appendSentReceived(std::string& out, const std::string& title,
                        const std::vector<SentReceived>& steps) {
  out += "\n" + title + ":\n";
  Columns rows({false, true, true, true});
  rows.row({"From", "Sent", "Received", "Bytes"});
  for (const SentReceived& s : steps) {
    rows.row({isoDay(s.days.first), formatByteCount(s.sent), formatByteCount(s.received),
              formatByteCount(s.sent + s.received)});
  }
  rows.appendTo(out);
}

void appendOver(std::string& out, const char* what, double limit,
                const std::vector<KeyTotal>& over) {
  out += std::string("\n") + what + " over " + formatByteCount(limit) + " Bytes: ";
  out += over.empty() ? "none\n" : std::to_string(over.size()) + "\n";
  Columns rows({false, true});
  if (!over.empty()) rows.row({"Key", "Bytes"});
  for (const KeyTotal& k : over) rows.row({shownText(k.key), formatByteCount(k.bytes)});
  rows.appendTo(out);
}

constexpr std::array<const char*, 4> kTableTitles = {"source address", "destination address",
                                                     "source interface",
                                                     "destination interface"};

// The bytes per hour of the day and the first `top` services, the rest in
// one row, of a period, a host or a group; shares of `total`.
void appendHoursAndServices(std::string& out, const std::array<double, 24>& hours,
                            const std::vector<NamedService>& services, std::size_t top,
                            double total) {
  out += "\nTraffic per hour of the day:\n";
  Columns byHour({false, true, true});
  byHour.row({"Hour", "Bytes", "Share"});
  for (std::size_t h = 0; h < hours.size(); ++h) {
    std::string hour = (h < 10 ? "0" : "") + std::to_string(h) + ":00";
    byHour.row({hour, formatByteCount(hours[h]), percent(shareOf(hours[h], total))});
  }
  byHour.appendTo(out);

  out += "\nTraffic by service:\n";
  Columns byService({false, false, true, true});
  byService.row({"Service", "Name", "Bytes", "Share"});
  const std::size_t shown = std::min(top, services.size());
  for (std::size_t i = 0; i < shown; ++i) {
    const NamedService& s = services[i];
    byService.row({shownText(s.key), shownText(s.name.value_or("")), formatByteCount(s.bytes),
                   percent(s.share)});
  }
  if (shown < services.size()) {
    double rest = 0;
    for (std::size_t i = shown; i < services.size(); ++i) rest += services[i].bytes;
    byService.row({"Other services", "(" + std::to_string(services.size() - shown) + ")",
                   formatByteCount(rest), percent(shareOf(rest, total))});
  }
  if (services.empty()) byService.row({"No services stored", "", "", ""});
  byService.appendTo(out);
}

std::string period(const DayRange& r) { return isoDay(r.first) + " to " + isoDay(r.last); }

// "source address", or "source network (/24)" when the addresses are summed
// by network.
std::string tableTitle(const PeriodFigures& f, std::size_t tbl) {
  if (!f.prefix || tbl >= 2) return kTableTitles[tbl];
  return std::string(tbl == 0 ? "source" : "destination") + " network (/" +
         std::to_string(*f.prefix) + ")";
}

}  // namespace

std::string historyText(const HistoryDocument& doc) {
  const PeriodFigures& f = doc.figures;
  std::string out = "LOOMtabulator traffic history of router " + shownText(f.router) + "\n\n";
  Columns head({false, false});
  head.row({"Period:", period(f.range) + " (" + std::to_string(f.range.length()) + " days, " +
                           std::to_string(f.storedDays) + " stored)"});
  head.row({"Previous period:", period(f.previous)});
  head.row({"Total traffic:", formatByteCount(f.totalBytes) + " Bytes"});
  head.appendTo(out);
  if (f.keylessDays > 0) {
    out += "\nNote: " + std::to_string(f.keylessDays) +
           " days of the period keep only their totals (HISTORY_KEEP_DAYS dropped their\n"
           "entries, and their month holds such days on both sides of the period's edge):\n"
           "the tables below leave them out.\n";
  }

  out += std::string("\nTraffic per ") + std::string(stepName(doc.step)) + ":\n";
  Columns steps({false, true, true});
  steps.row({"From", "Bytes", "Share"});
  for (const StepBytes& s : f.steps) {
    steps.row({isoDay(s.days.first), formatByteCount(s.bytes),
               percent(shareOfPeriod(doc, s.bytes))});
  }
  steps.appendTo(out);

  appendHoursAndServices(out, f.hours, doc.services, doc.top, f.totalBytes);

  for (std::size_t tbl = 0; tbl < kHistoryTables; ++tbl) {
    out += "\nTop " + std::to_string(doc.top) + " by " + tableTitle(f, tbl) + ":\n";
    Columns top({true, false, true, true, true});
    top.row({"#", "Key", "Bytes", "Share", "Previous period"});
    for (std::size_t i = 0; i < f.tables[tbl].size(); ++i) {
      const TopEntry& e = f.tables[tbl][i];
      top.row({std::to_string(i + 1) + ".", shownText(e.key), formatByteCount(e.bytes),
               percent(shareOfPeriod(doc, e.bytes)), formatByteCount(e.previousBytes)});
    }
    top.appendTo(out);
  }

  if (doc.overLimit) {
    out += f.prefix ? "\nSource networks over " : "\nSource addresses over ";
    out += formatByteCount(*doc.overLimit) + " Bytes: ";
    out += f.over.empty() ? "none\n" : std::to_string(f.over.size()) + "\n";
    Columns over({false, true, true});
    if (!f.over.empty()) over.row({"Key", "Bytes", "Share"});
    for (const KeyTotal& k : f.over) {
      over.row(
          {shownText(k.key), formatByteCount(k.bytes), percent(shareOfPeriod(doc, k.bytes))});
    }
    over.appendTo(out);
  }
  return out;
}

std::string historyText(const HostDocument& doc) {
  const HostFigures& f = doc.figures;
  const double total = doc.total();
  std::string out = std::string("LOOMtabulator traffic history of ") +
                    (doc.group ? "group " : "host ") + shownText(f.name) + " on router " +
                    shownText(f.router) + "\n\n";
  Columns head({false, false});
  head.row({"Period:", period(f.range) + " (" + count(static_cast<std::size_t>(f.range.length()),
                                                     "day", "days") +
                           ", " + std::to_string(f.detailDays) + " with host detail)"});
  head.row({"Previous period:", period(f.previous)});
  if (doc.group) head.row({"Hosts:", std::to_string(f.hostCount) + " with traffic"});
  head.appendTo(out);
  out += detailNote(f.daysWithoutDetail);

  out += "\nTraffic:\n";
  Columns traffic({false, true, true});
  traffic.row({"", "Bytes", "Previous period"});
  traffic.row({"Sent", formatByteCount(f.sent), formatByteCount(f.previousSent)});
  traffic.row({"Received", formatByteCount(f.received), formatByteCount(f.previousReceived)});
  traffic.row({"Total", formatByteCount(total),
               formatByteCount(f.previousSent + f.previousReceived)});
  traffic.appendTo(out);

  appendSentReceived(out, std::string("Traffic per ") + std::string(stepName(doc.step)), f.steps);

  appendHoursAndServices(out, f.hours, doc.services, doc.top, total);

  appendRanked(out, "Top " + std::to_string(doc.top) + " partners", f.partners, total);
  if (f.otherPartners != 0) {
    out += "  Other partners: " + formatByteCount(f.otherPartners) + " Bytes (" +
           percent(shareOf(f.otherPartners, total)) + ")\n";
  }
  if (doc.group) appendRanked(out, "Top " + std::to_string(doc.top) + " hosts", f.hosts, total);
  if (doc.overLimit) {
    appendOver(out, doc.group ? "Group traffic" : "Host traffic", *doc.overLimit, overLimit(doc));
  }
  return out;
}

std::string historyText(const GroupsDocument& doc) {
  const GroupsFigures& f = doc.figures;
  std::string out = "LOOMtabulator traffic history of the host groups of router " +
                    shownText(f.router) + "\n\n";
  Columns head({false, false});
  head.row({"Period:", period(f.range) + " (" + count(static_cast<std::size_t>(f.range.length()),
                                                     "day", "days") +
                           ", " + std::to_string(f.detailDays) + " with host detail)"});
  head.row({"Previous period:", period(f.previous)});
  head.appendTo(out);
  out += detailNote(f.daysWithoutDetail);

  out += "\nGroups:\n";
  Columns groups({false, true, true, true, true, true});
  groups.row({"Group", "Hosts", "Sent", "Received", "Bytes", "Previous period"});
  for (const HostFigures& g : f.groups) {
    groups.row({shownText(g.name), std::to_string(g.hostCount), formatByteCount(g.sent),
                formatByteCount(g.received), formatByteCount(g.sent + g.received),
                formatByteCount(g.previousSent + g.previousReceived)});
  }
  groups.appendTo(out);

  for (const HostFigures& g : f.groups) {
    const std::string name = shownText(g.name);
    appendSentReceived(out, "Group " + name + ", traffic per " + std::string(stepName(doc.step)),
                       g.steps);
    appendRanked(out, "Group " + name + ", top " + std::to_string(doc.top) + " hosts", g.hosts,
                 g.sent + g.received);
  }
  if (doc.overLimit) appendOver(out, "Groups", *doc.overLimit, overLimit(doc));
  return out;
}

}  // namespace loom
