// The report frame: the HTML head, the title, the LONG-level section
// headings, the order of the blocks and the trailer.
#include "report/report.h"

#include "figures/format.h"
#include "report/entry_listing.h"
#include "report/service_breakdown.h"
#include "report/top_ten.h"

namespace loom {

namespace {

// 90 "="; the title underline takes its variable part from it.
const std::string strich(90, '=');

void writeHtmlHead(ReportOutput& out) {
  if (!out.html()) return;
  out.htm +=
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

void writeTitle(ReportOutput& out, const ReportContext& rep) {
  const RunOptions& o = rep.options;
  const bool hasName = o.router.has_value();
  const bool hasDate = o.date.has_value();
  const std::string name = o.router.value_or("");
  const std::string date = o.date.value_or("");
  const std::string_view time = rep.lokalzeit;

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

  if (out.text()) {
    std::string& t = out.txt;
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
  if (out.html()) {
    std::string& h = out.htm;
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
  const std::string_view title = kTitles[s.index()];
  if (s.out.text()) {
    std::string& t = s.out.txt;
    if (!s.first()) {
      t += "\n\n";
      t.append(75, '#');
      t += "\n\n\n";
    }
    appendUnderlined(t, title);
  }
  if (s.out.html()) {
    std::string& h = s.out.htm;
    if (!s.first()) h += kRuleRow;
    appendHeadingRow(h, title);
    h += kSpacerRow;
  }
}

void writeTrailer(ReportOutput& out) {
  if (out.text()) {
    out.txt +=
        "\n\n-------------------------------------------\n"
        "End of the LOOMtabulator accounting reports\n\n";
  }
  if (out.html()) {
    out.htm +=
        "<TR><TD COLSPAN=\"3\"></TD></TR>\n"
        "<TR><TD COLSPAN=\"3\">End of the LOOMtabulator accounting reports</TD></TR>\n"
        "</TABLE>\n"
        "</BODY>\n</HTML>\n";
  }
}

}  // namespace

ClassicReport::ClassicReport(ReportContext context)
    : context_(context), out_(context.text, context.html) {}

ClassicReport::~ClassicReport() = default;

void ClassicReport::begin() {
  // Head and title stay pending with the first section, so both documents
  // get their first lines in one piece each.
  writeHtmlHead(out_);
  writeTitle(out_, context_);
}

void ClassicReport::beginSection(const TableFigures& table) {
  // The section before hands its lines on only now: with both documents on
  // standard output, each section comes as its text, then its HTML.
  if (section_) out_.flush();
  listings_.clear();
  laneSections_.clear();
  textOut_.reset();
  htmlOut_.reset();
  section_.emplace(context_, table, out_);
  section_->prefetchNames();
  if (section_->level == Level::Long) writeDetailedHeading(*section_);
}

std::vector<EntryLane> ClassicReport::listingLanes() {
  Section& s = *section_;
  if (!listingsApart(s)) {
    listings_.push_back(std::make_unique<EntryListing>(s, false));
    return {EntryLane{listings_.back().get()}};
  }
  // The lighter text listing walks on the calling thread, the HTML one on
  // a thread of its own.
  out_.flush();
  textOut_.emplace(out_.textSink(), nullptr);
  htmlOut_.emplace(nullptr, out_.htmlSink());
  for (ReportOutput* out : {&*textOut_, &*htmlOut_}) {
    laneSections_.push_back(std::make_unique<Section>(context_, s.figures, *out));
    listings_.push_back(std::make_unique<EntryListing>(*laneSections_.back(), true));
  }
  return {EntryLane{listings_[0].get()}, EntryLane{listings_[1].get()}};
}

void ClassicReport::endSection(const RunFigures& run) {
  Section& s = *section_;
  if (s.first() && run.hasServices) writeServiceBreakdown(s, serviceBreakdown(run), run.totalBytes);
  writeTopTen(s);
}

void ClassicReport::end() {
  writeTrailer(out_);
  out_.flush();
  section_.reset();
}

}  // namespace loom
