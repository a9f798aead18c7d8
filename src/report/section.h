#pragma once
// What one call of ausgabe works on: the table, the run number, the
// collections the listings hand on to each other, and the two report
// documents being written. Lines are built in memory and go to the sinks in
// large pieces.

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "accounting/traffic_table.h"
#include "report/report_run.h"

namespace loom {

// The HTML rows right-align their cells between these two.
inline constexpr std::string_view bre = "<DIV ALIGN=\"RIGHT\">";
inline constexpr std::string_view ere = "</DIV>";
inline constexpr std::string_view kRuleRow = "<TR><TD COLSPAN=\"4\"><HR></TD></TR>\n";
inline constexpr std::string_view kSpacerRow = "<TR><TD COLSPAN=\"4\"></TD></TR>\n";
// An empty line, 75 "-", an empty line.
inline constexpr std::string_view kDashSeparator =
    "\n---------------------------------------------------------------------------\n\n";

enum class Level { Compact, Short, Long, Other };

class ReportOutput {
 public:
  ReportOutput(Sink* text, Sink* html) : textSink_(text), htmlSink_(html) {}
  ~ReportOutput() { flush(); }
  ReportOutput(const ReportOutput&) = delete;
  ReportOutput& operator=(const ReportOutput&) = delete;

  // Whether the text / HTML report is being written. Callers build a line
  // only for the reports that get it.
  bool text() const { return textSink_ != nullptr; }
  bool html() const { return htmlSink_ != nullptr; }
  Sink* textSink() const { return textSink_; }
  Sink* htmlSink() const { return htmlSink_; }

  // The pending text of each report; append whole lines, then call done().
  std::string txt;
  std::string htm;

  // Hands pending lines to the sinks once enough have gathered.
  void done() {
    if (txt.size() + htm.size() >= kChunk) flush();
  }
  void flush() {
    if (textSink_ && !txt.empty()) textSink_->write(txt);
    if (htmlSink_ && !htm.empty()) htmlSink_->write(htm);
    txt.clear();
    htm.clear();
  }

 private:
  static constexpr std::size_t kChunk = 1 << 20;
  Sink* textSink_;
  Sink* htmlSink_;
};

struct Section {
  Section(ReportRun& reportRun, const TrafficTable& table, Level lvl)
      : Section(reportRun, table, lvl, reportRun.TEXT ? reportRun.reports.TXTOUTFILE : nullptr,
                reportRun.HTML ? reportRun.reports.HTMOUTFILE : nullptr) {}
  // A section that writes only to the given documents (nullptr: not this one).
  Section(ReportRun& reportRun, const TrafficTable& table, Level lvl, Sink* text, Sink* html)
      : rep(reportRun), mytraf(table), run(reportRun.thisIsRun), level(lvl), out(text, html) {}

  ReportRun& rep;
  const TrafficTable& mytraf;
  const int run;  // thisIsRun, 1 to 4
  const Level level;
  ReportOutput out;

  // Entry key -> subtotal, in ascending key order (the walk's order).
  std::vector<std::pair<std::string_view, double>> srcBytesListe;
  // Text form of a subtotal -> every entry key with it, each followed by ",".
  std::unordered_map<std::string, std::string> mytopten;
  // Bytes of the services below the watermark.
  double sonstiges = 0;
  // Takes every entry row the walk visits, when the run writes exports.
  TrafficExport* exports = nullptr;

  // The table's grand total; 0 when it has none.
  double grandTotal() const { return mytraf.get(SUMME, GESAMT).value_or(0.0); }
  bool hasSummeRow() const { return mytraf.findRow(SUMME) != nullptr; }

  // Whether row keys / column keys of this run's table are looked up.
  bool resolveRows() const;
  bool resolveColumns() const;
  // The name an entry key is shown by: a host name when this run looks
  // row keys up, otherwise the key.
  std::string rowName(std::string_view key);
  // Looks up, side by side, the addresses this run's listings will name.
  void prefetchNames();
  std::string columnName(std::string_view key);
};

// A heading in the text report: a space, the title, a line end, then a
// space and as many "=" as the title has characters, and a line end.
void appendUnderlined(std::string& t, std::string_view title);
// The same heading as an HTML row spanning the table.
void appendHeadingRow(std::string& h, std::string_view title);

// A line of a name, its bytes and their share of the total, as the
// cumulated listing and the service breakdown write it: in the text report
// the name right-aligned in `width` columns (never cut here), then
// " : ", the bytes in 15 columns, " Bytes (", the share and "%)"; in the
// HTML report a row of three cells.
void writeShareLine(Section& s, std::string_view textName, std::size_t width,
                    std::string_view name, std::string_view bytes, double share);
// The text tail every share line ends with: " : ", the bytes in 15
// columns, " Bytes (", the share, "%)" and the line end.
void appendBytesAndShare(std::string& t, std::string_view bytes, double share);

void writeEntryListing(Section& s);
void writeServiceBreakdown(Section& s);
void writeTopTen(Section& s);

}  // namespace loom
