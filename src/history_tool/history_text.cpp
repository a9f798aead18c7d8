#include "history_tool/history_text.h"

#include <algorithm>
#include <array>

#include "figures/format.h"
#include "history_query/iso_day.h"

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

constexpr std::array<const char*, 4> kTableTitles = {"source address", "destination address",
                                                     "source interface",
                                                     "destination interface"};

std::string period(const DayRange& r) { return isoDay(r.first) + " to " + isoDay(r.last); }

}  // namespace

std::string historyText(const HistoryDocument& doc) {
  const PeriodFigures& f = doc.figures;
  std::string out = "LOOMtabulator traffic history of router " + f.router + "\n\n";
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
    steps.row({isoDay(s.days.first), formatByteCount(s.bytes), percent(shareOfPeriod(doc, s.bytes))});
  }
  steps.appendTo(out);

  out += "\nTraffic per hour of the day:\n";
  Columns hours({false, true, true});
  hours.row({"Hour", "Bytes", "Share"});
  for (std::size_t h = 0; h < f.hours.size(); ++h) {
    std::string hour = (h < 10 ? "0" : "") + std::to_string(h) + ":00";
    hours.row({hour, formatByteCount(f.hours[h]), percent(shareOfPeriod(doc, f.hours[h]))});
  }
  hours.appendTo(out);

  out += "\nTraffic by service:\n";
  Columns services({false, false, true, true});
  services.row({"Service", "Name", "Bytes", "Share"});
  const std::size_t shown = std::min(doc.top, doc.services.size());
  for (std::size_t i = 0; i < shown; ++i) {
    const NamedService& s = doc.services[i];
    services.row({std::string(s.key), s.name.value_or(""), formatByteCount(s.bytes), percent(s.share)});
  }
  if (shown < doc.services.size()) {
    double rest = 0;
    for (std::size_t i = shown; i < doc.services.size(); ++i) rest += doc.services[i].bytes;
    services.row({"Other services", "(" + std::to_string(doc.services.size() - shown) + ")",
                  formatByteCount(rest), percent(shareOfPeriod(doc, rest))});
  }
  if (doc.services.empty()) services.row({"No services stored", "", "", ""});
  services.appendTo(out);

  for (std::size_t tbl = 0; tbl < kHistoryTables; ++tbl) {
    out += "\nTop " + std::to_string(doc.top) + " by " + kTableTitles[tbl] + ":\n";
    Columns top({true, false, true, true, true});
    top.row({"#", "Key", "Bytes", "Share", "Previous period"});
    for (std::size_t i = 0; i < f.tables[tbl].size(); ++i) {
      const TopEntry& e = f.tables[tbl][i];
      top.row({std::to_string(i + 1) + ".", e.key, formatByteCount(e.bytes),
               percent(shareOfPeriod(doc, e.bytes)), formatByteCount(e.previousBytes)});
    }
    top.appendTo(out);
  }

  if (doc.overLimit) {
    out += "\nSource addresses over " + formatByteCount(*doc.overLimit) + " Bytes: ";
    out += f.over.empty() ? "none\n" : std::to_string(f.over.size()) + "\n";
    Columns over({false, true, true});
    if (!f.over.empty()) over.row({"Key", "Bytes", "Share"});
    for (const KeyTotal& k : f.over) {
      over.row({k.key, formatByteCount(k.bytes), percent(shareOfPeriod(doc, k.bytes))});
    }
    over.appendTo(out);
  }
  return out;
}

}  // namespace loom
