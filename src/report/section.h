#pragma once
// What one section of the report works on: its table with the figures, the
// report's options and name services, the lines it collects for its own
// listings, and the two documents being written. Lines are built in memory
// and go to the sinks in large pieces.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tables/traffic_table.h"
#include "config/run_options.h"
#include "figures/figures.h"
#include "figures/names.h"
#include "output/sink.h"

namespace loom {

inline constexpr std::string_view kRuleRow = "<TR><TD COLSPAN=\"4\"><HR></TD></TR>\n";
inline constexpr std::string_view kSpacerRow = "<TR><TD COLSPAN=\"4\"></TD></TR>\n";
// An empty line, 75 "-", an empty line.
inline constexpr std::string_view kDashSeparator =
    "\n---------------------------------------------------------------------------\n\n";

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

// What the report reads besides its tables: the two documents (nullptr:
// not written), the run's options, its date text for the title, and the
// name services that count the lookups for the run log.
struct ReportContext {
  Sink* text;
  Sink* html;
  const RunOptions& options;
  std::string_view lokalzeit;
  HostNames names;
};

struct Section {
  Section(ReportContext& report, const TableFigures& tableFigures, ReportOutput& output)
      : rep(report),
        figures(tableFigures),
        mytraf(tableFigures.table()),
        kind(tableFigures.kind()),
        level(report.options.level),
        out(output) {}

  ReportContext& rep;
  const TableFigures& figures;
  const TrafficTable& mytraf;  // the section's traffic table
  const TableKind kind;
  const Level level;
  ReportOutput& out;

  // Entry key -> subtotal, in ascending key order (the walk's order).
  std::vector<std::pair<std::string_view, double>> srcBytesListe;

  // The first section lists source addresses and breaks the traffic down
  // by service; the later ones are set apart from the one before.
  bool first() const { return kind == TableKind::SourceAddress; }
  // The section's place in the report, 0 to 3: its titles are picked by it.
  std::size_t index() const { return static_cast<std::size_t>(kind); }

  // The table's grand total; 0 when it has none.
  double grandTotal() const { return figures.total(); }
  bool hasSummeRow() const { return mytraf.findRow(SUMME) != nullptr; }

  // Whether row keys / column keys of this table are looked up.
  bool resolveRows() const { return figures.resolvesRows(); }
  bool resolveColumns() const { return figures.resolvesColumns(); }
  // The name an entry key is shown by: a host name when this section looks
  // row keys up, otherwise the key.
  std::string rowName(std::string_view key);
  std::string columnName(std::string_view key);
  // Looks up, side by side, the addresses this section's listings will name.
  void prefetchNames();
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

}  // namespace loom
