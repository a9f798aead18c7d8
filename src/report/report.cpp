// The report frame: opening and closing the documents, the HTML head, the
// title, the LONG-level section headings, the order of the blocks and the
// trailer.
#include "report/report.h"

#include <cerrno>

#include "config/export_settings.h"
#include "config/text_value.h"
#include "report/format.h"
#include "report/run_exports.h"
#include "report/section.h"
#include "output/fatal.h"
#include "output/output_files.h"

namespace loom {

namespace {

// 90 "="; the title underline takes its variable part from it.
const std::string strich(90, '=');

std::string_view trimmed(std::string_view name) {
  constexpr std::string_view space = " \t\n\r\f\v";
  std::size_t first = name.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  std::size_t last = name.find_last_not_of(space);
  return name.substr(first, last - first + 1);
}

// One output's request: its label, its setting, its name and the stop
// when it cannot be opened.
OutputRequest request(std::string_view label, std::string_view setting, const OptText& name,
                      const char* message, const char* logLine) {
  return {label, setting, std::string(trimmed(name.value_or(""))), message, logLine};
}

void openDocuments(ReportRun& run) {
  ReportFiles& r = run.reports;
  const Settings& s = run.settings;
  // Every output is opened, compared with the files the run reads or keeps
  // and locked before any is emptied: an output that cannot be opened
  // leaves the others as they were.
  std::vector<OutputRequest> outputs;
  std::vector<std::pair<Sink**, std::unique_ptr<FdSink>*>> documents;
  if (run.TEXT) {
    outputs.push_back(request(
        "text report", "OUTPUT_TEXT_FILENAME", s.CFG_OUTPUT_TEXT_FILENAME,
        "Couldn't open text-output-file for writing. Not enough rights? Exiting...\n",
        "Could not open txt-output file for writing. Not enough rights? Exiting.\n"));
    documents.emplace_back(&r.TXTOUTFILE, &r.ownedText);
  }
  if (run.HTML) {
    outputs.push_back(request(
        "HTML report", "OUTPUT_HTML_FILENAME", s.CFG_OUTPUT_HTML_FILENAME,
        "Couldn't open html-output-file for writing. Not enough rights? Exiting...\n",
        "Could not open html-output file for writing. Not enough rights? Exiting.\n"));
    documents.emplace_back(&r.HTMOUTFILE, &r.ownedHtml);
  }
  if (jsonExportWanted(s)) {
    outputs.push_back(request(
        "JSON export", "OUTPUT_JSON_FILENAME", s.CFG_OUTPUT_JSON_FILENAME,
        "Couldn't open json-output-file for writing. Not enough rights? Exiting...\n",
        "Could not open json-output file for writing. Not enough rights? Exiting.\n"));
    documents.emplace_back(&r.JSONOUTFILE, &r.ownedJson);
  }
  if (csvExportWanted(s)) {
    outputs.push_back(request(
        "CSV export", "OUTPUT_CSV_FILENAME", s.CFG_OUTPUT_CSV_FILENAME,
        "Couldn't open csv-output-file for writing. Not enough rights? Exiting...\n",
        "Could not open csv-output file for writing. Not enough rights? Exiting.\n"));
    documents.emplace_back(&r.CSVOUTFILE, &r.ownedCsv);
  }
  if (dashboardWanted(s)) {
    outputs.push_back(request(
        "dashboard", "OUTPUT_DASHBOARD_FILENAME", s.CFG_OUTPUT_DASHBOARD_FILENAME,
        "Couldn't open dashboard-output-file for writing. Not enough rights? Exiting...\n",
        "Could not open dashboard-output file for writing. Not enough rights? Exiting.\n"));
    documents.emplace_back(&r.DASHOUTFILE, &r.ownedDashboard);
  }
  const OutputGuards guards{run.logFiles, s.configFileId, run.runLog, run.out.descriptor(),
                            run.outputLockWait};
  const std::vector<int> fds = openOutputFiles(outputs, guards);
  for (std::size_t i = 0; i < documents.size(); ++i) {
    auto [sink, owned] = documents[i];
    if (fds[i] < 0) {
      *sink = &run.out;  // "-"
    } else {
      owned->reset(new FdSink(fds[i], true));
      *sink = owned->get();
    }
  }
}

// Flushes and closes one report; standard output is only flushed. Returns
// the errno of a write or close that failed, 0 when all went out.
int closeReport(ReportRun& run, Sink*& sink, std::unique_ptr<FdSink>& owned) {
  if (sink == nullptr) return 0;
  int error = 0;
  if (owned) {
    if (!owned->close()) error = owned->error() ? owned->error() : EIO;
    owned.reset();
  } else if (!run.out.flush()) {
    error = run.out.error() ? run.out.error() : EIO;
  }
  sink = nullptr;
  return error;
}

// A report that did not reach the disk completely ends the run: without
// this a full disk would leave a cut report behind and a run log that says
// all went well.
void closeDocuments(ReportRun& run) {
  ReportFiles& r = run.reports;
  finishExports(run);
  int textError = closeReport(run, r.TXTOUTFILE, r.ownedText);
  int htmlError = closeReport(run, r.HTMOUTFILE, r.ownedHtml);
  int jsonError = closeReport(run, r.JSONOUTFILE, r.ownedJson);
  int csvError = closeReport(run, r.CSVOUTFILE, r.ownedCsv);
  int dashboardError = closeReport(run, r.DASHOUTFILE, r.ownedDashboard);
  if (textError) {
    throw FatalStop("Couldn't write text-output-file completely. Disk full? Exiting...\n",
                    std::string("Could not write txt-output file completely. Exiting.\n"),
                    textError);
  }
  if (htmlError) {
    throw FatalStop("Couldn't write html-output-file completely. Disk full? Exiting...\n",
                    std::string("Could not write html-output file completely. Exiting.\n"),
                    htmlError);
  }
  if (jsonError) {
    throw FatalStop("Couldn't write json-output-file completely. Disk full? Exiting...\n",
                    std::string("Could not write json-output file completely. Exiting.\n"),
                    jsonError);
  }
  if (csvError) {
    throw FatalStop("Couldn't write csv-output-file completely. Disk full? Exiting...\n",
                    std::string("Could not write csv-output file completely. Exiting.\n"),
                    csvError);
  }
  if (dashboardError) {
    throw FatalStop("Couldn't write dashboard-output-file completely. Disk full? Exiting...\n",
                    std::string("Could not write dashboard-output file completely. Exiting.\n"),
                    dashboardError);
  }
}

void writeHtmlHead(Section& s) {
  if (!s.out.html()) return;
  s.out.htm +=
      "<HTML>\n"
      "<HEAD>\n"
      "<meta name=\"Author\" content=\"velmora\">\n"
      "<meta name=\"GENERATOR\" content=\"LOOMtabulator by velmora\">\n"
      "<TITLE>LOOMtabulator IP-Accounting</TITLE>\n"
      "</HEAD>\n"
      "<BODY>\n"
      "<a href=\"http://www.velmora.example/loomtabulator\"><img "
      "src=\"http://www.velmora.example/loomtabulator/lt-logo.jpg\" align=\"left\" "
      "border=\"0\"></a><br>\n";
}

void writeTitle(Section& s) {
  const Settings& cfg = s.rep.settings;
  const bool hasName = !isEmpty(cfg.CFG_BRICK_NAME);
  const bool hasDate = countsAsTrue(cfg.CFG_DATE);
  const std::string name = cfg.CFG_BRICK_NAME.value_or("");
  const std::string date = cfg.CFG_DATE.value_or("");
  const std::string& time = s.rep.lokalzeit;

  // The title as pieces: fixed words and inserted values. The underline's
  // fixed run of "=" is as long as the fixed words after the leading
  // space; `breite` counts the rest of the line.
  struct Piece {
    std::string_view text;
    bool value;
  };
  std::vector<Piece> pieces;
  std::size_t fixed = 0;
  if (hasName) {
    pieces.push_back({"LOOMtabulator traffic analysis for system ", false});
    pieces.push_back({name, true});
    fixed = 42;
    if (hasDate) {
      pieces.push_back({" for ", false});
      pieces.push_back({date, true});
      fixed = 47;
    }
  } else if (hasDate) {
    pieces.push_back({"LOOMtabulator traffic analysis for ", false});
    pieces.push_back({date, true});
    fixed = 35;
  } else {
    pieces.push_back({"LOOMtabulator traffic analysis", false});
    fixed = 30;
  }
  pieces.push_back({" created ", false});
  pieces.push_back({time, true});

  if (s.out.text()) {
    std::string& t = s.out.txt;
    std::size_t length = 0;
    t += "\n ";
    for (const Piece& p : pieces) {
      t += p.text;
      length += p.text.size();
    }
    t += '\n';
    const std::size_t breite = length - fixed;
    t += ' ';
    t.append(fixed, '=');
    // The variable part is a field of `breite` columns holding at most 89
    // "=" (taken from strich after its first character), right-aligned.
    appendRight(t, std::string_view(strich).substr(1, breite), breite);
    t += '\n';
    if (hasName && !hasDate) t += "\n\n";
  }
  if (s.out.html()) {
    std::string& h = s.out.htm;
    h += "<H3><center>";
    for (const Piece& p : pieces) {
      if (p.value) {
        appendHtml(h, p.text);
      } else {
        h += p.text;
      }
    }
    h += "</center></H3>\n<br><br>\n";
    h += kRuleRow;
    h += "<TABLE>\n";
  }
}

void writeDetailedHeading(Section& s) {
  static constexpr std::string_view kTitles[] = {
      "Traffic by source to destination address (detailed):",
      "Traffic by destination to source address (detailed):",
      "Traffic by source to destination interface (detailed):",
      "Traffic by destination to source interface (detailed):",
  };
  const std::string_view title = kTitles[s.run - 1];
  if (s.out.text()) {
    std::string& t = s.out.txt;
    if (s.run > 1) {
      t += "\n\n";
      t.append(75, '#');
      t += "\n\n\n";
    }
    appendUnderlined(t, title);
  }
  if (s.out.html()) {
    std::string& h = s.out.htm;
    if (s.run > 1) h += kRuleRow;
    appendHeadingRow(h, title);
    h += kSpacerRow;
  }
}

void writeTrailer(Section& s) {
  if (s.out.text()) {
    s.out.txt +=
        "\n\n-------------------------------------------\n"
        "End of the LOOMtabulator accounting reports\n\n";
  }
  if (s.out.html()) {
    s.out.htm +=
        "<TR><TD COLSPAN=\"3\"></TD></TR>\n"
        "<TR><TD COLSPAN=\"3\">End of the LOOMtabulator accounting reports</TD></TR>\n"
        "</TABLE>\n"
        "</BODY>\n</HTML>\n";
  }
}

Level levelOf(const OptText& setting) {
  const std::string& v = setting ? *setting : std::string();
  if (v == "COMPACT") return Level::Compact;
  if (v == "SHORT") return Level::Short;
  if (v == "LONG") return Level::Long;
  return Level::Other;
}

}  // namespace

void ausgabe(ReportRun& run, const TrafficTable& table) {
  ++run.thisIsRun;
  if (run.thisIsRun > 4) return;  // a report has four sections
  // Both documents are open before anything is written into either.
  if (run.thisIsRun == 1) {
    openDocuments(run);
    startExports(run);
  }
  {
    Section s(run, table, levelOf(run.settings.CFG_OUTPUT_LEVEL));
    s.prefetchNames();
    if (s.run == 1) {
      writeHtmlHead(s);
      writeTitle(s);
    }
    if (s.level == Level::Long) writeDetailedHeading(s);
    s.exports = beginExportTable(run, table);
    writeEntryListing(s);
    endExportTable(run);
    if (s.run == 1 && s.hasSummeRow()) writeServiceBreakdown(s);
    writeTopTen(s);
    if (s.run == 4) writeTrailer(s);
    s.out.flush();
  }
  if (run.thisIsRun == 4) closeDocuments(run);
}

void closeReportsAfterStop(ReportRun& run) {
  ReportFiles& r = run.reports;
  r.exports.reset();
  r.dashboardFigures.reset();
  for (auto* owned : {&r.ownedText, &r.ownedHtml, &r.ownedJson, &r.ownedCsv, &r.ownedDashboard}) {
    if (*owned) (*owned)->close();
    owned->reset();
  }
  r.TXTOUTFILE = nullptr;
  r.HTMOUTFILE = nullptr;
  r.JSONOUTFILE = nullptr;
  r.CSVOUTFILE = nullptr;
  r.DASHOUTFILE = nullptr;
}

}  // namespace loom
