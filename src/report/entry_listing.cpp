// The entry listing of a section: the walk over the entry rows (detailed
// lines at LONG level), then the cumulated listing with shares and the
// grand totals. At every level the walk collects the subtotals for the
// top-ten.
#include <array>
#include <exception>
#include <thread>

#include "report/format.h"
#include "report/section.h"

namespace loom {

namespace {

constexpr std::string_view kEmptyRow = "<TR><TD></TD><TD></TD><TD></TD></TR>\n";

constexpr std::array<std::string_view, 4> kCumulatedTitles = {
    "Traffic by source address (cumulated):",
    "Traffic by destination address (cumulated):",
    "Traffic by source interface (cumulated):",
    "Traffic by destination interface (cumulated):",
};

void writeSubtotalLine(Section& s, std::string_view name, std::string_view bytes) {
  if (s.out.text()) {
    std::string& t = s.out.txt;
    t += '\n';
    appendRight(t, cutName(name), 30);
    t += "  -->      Subtotal : ";
    appendRight(t, bytes, 15);
    t += " Bytes\n";
  }
  if (s.out.html()) {
    std::string& h = s.out.htm;
    h += kEmptyRow;
    h += "<TR><TD><DIV ALIGN=\"RIGHT\"> ";
    appendHtml(h, name);
    h += " </DIV></TD><TD><DIV ALIGN=\"RIGHT\"> Subtotal : </DIV></TD><TD><DIV ALIGN=\"RIGHT\"> ";
    h += bytes;
    h += " Bytes </DIV></TD></TR>\n";
  }
}

void writeDetailLine(Section& s, std::string_view name, std::string_view bytes) {
  if (s.out.text()) {
    std::string& t = s.out.txt;
    t.append(19, ' ');
    appendRight(t, cutName(name), 30);
    t += " : ";
    appendRight(t, bytes, 15);
    t += " Bytes\n";
  }
  if (s.out.html()) {
    std::string& h = s.out.htm;
    h += "<TR><TD></TD><TD><DIV ALIGN=\"RIGHT\"> ";
    appendHtml(h, name);
    h += " : </DIV></TD><TD><DIV ALIGN=\"RIGHT\"> ";
    h += bytes;
    h += " Bytes </DIV></TD></TR>\n";
  }
}

// One entry row: collected for the top-ten and the cumulated listing, and
// at LONG level written with its partners.
void walkEntry(Section& s, std::string_view key, const TrafficRow& row) {
  std::string name;
  // At SHORT level the name is not written, yet it is looked up (and
  // counted) here all the same.
  if (s.level != Level::Compact) name = s.rowName(key);

  const double subtotal = row.get(SUMME).value_or(0.0);
  std::string& group = s.mytopten[textForm(subtotal)];
  group += key;
  group += ',';

  if (s.level == Level::Long) {
    writeSubtotalLine(s, name, ByteCountText(subtotal).view());
    // Without lookups a partner's name is its key: no copy per line.
    const bool lookUp = s.resolveColumns();
    for (const TrafficCell& cell : row.cells()) {
      if (cell.key == SUMME) continue;
      const ByteCountText bytes(cell.value);
      if (lookUp) {
        writeDetailLine(s, s.columnName(cell.key), bytes.view());
      } else {
        writeDetailLine(s, cell.key, bytes.view());
      }
    }
    s.out.done();
  }
  s.srcBytesListe.emplace_back(key, subtotal);
  // The exports take the row while its cells are at hand.
  if (s.exports) s.exports->entry(key, row);
}

void writeDetailedGrandTotal(Section& s, std::string_view total) {
  if (s.out.text()) {
    std::string& t = s.out.txt;
    t += '\n';
    t.append(39, ' ');
    t += "GRANDTOTAL : ";
    appendRight(t, total, 15);
    t += " Bytes\n";
    t += kDashSeparator;
  }
  if (s.out.html()) {
    std::string& h = s.out.htm;
    h += kEmptyRow;
    h += "<TR><TD></TD><TD><DIV ALIGN=\"RIGHT\"><b>GRANDTOTAL :</b></DIV></TD><TD><DIV "
         "ALIGN=\"RIGHT\"><b>";
    appendRight(h, total, 15);
    h += " Bytes</b></DIV></TD></TR>\n";
    h += kRuleRow;
  }
}

void writeCumulatedHeading(Section& s) {
  // At SHORT level nothing separates the sections yet; run 1 follows the
  // title directly.
  if (s.level == Level::Short && s.run > 1) {
    if (s.out.text()) s.out.txt += kDashSeparator;
    if (s.out.html()) s.out.htm += "<TR><TD COLSPAN=\"4\"><hr></TD></TR>\n";
  }
  const std::string_view title = kCumulatedTitles[static_cast<std::size_t>(s.run - 1)];
  if (s.out.text()) {
    appendUnderlined(s.out.txt, title);
    s.out.txt += '\n';
  }
  if (s.out.html()) {
    appendHeadingRow(s.out.htm, title);
    s.out.htm += kSpacerRow;
  }
}

void writeCumulatedLine(Section& s, std::string_view name, std::string_view bytes,
                        double share) {
  writeShareLine(s, cutName(name), 30, name, bytes, share);
}

void writeCumulatedGrandTotal(Section& s, std::string_view total) {
  if (s.out.text()) {
    std::string& t = s.out.txt;
    t.append(20, ' ');
    t += "GRANDTOTAL : ";
    appendRight(t, total, 15);
    t += " Bytes (100.00%)\n";
    t += kDashSeparator;
  }
  if (s.out.html()) {
    std::string& h = s.out.htm;
    h += "<TR><TD><DIV ALIGN=\"RIGHT\"> <b>GRANDTOTAL :</b> </DIV></TD><TD><DIV "
         "ALIGN=\"RIGHT\"> <b> ";
    h += total;
    h += " Bytes </b> </DIV></TD><TD><DIV ALIGN=\"RIGHT\"><b>(100.00%)</b></DIV></TD></TR>\n";
    h += kRuleRow;
  }
}

void writeListing(Section& s) {
  for (const TrafficRow& row : s.mytraf.rows()) {
    if (row.key() == SUMME) continue;
    walkEntry(s, row.key(), row);
  }
  if (!s.hasSummeRow()) return;

  const double total = s.grandTotal();
  const std::string totalText = formatByteCount(total);
  if (s.level == Level::Long) writeDetailedGrandTotal(s, totalText);
  if (s.level == Level::Compact) return;

  writeCumulatedHeading(s);
  for (const auto& [key, subtotal] : s.srcBytesListe) {
    const ByteCountText bytes(subtotal);
    if (s.resolveRows()) {
      writeCumulatedLine(s, s.rowName(key), bytes.view(), percentOfTotal(subtotal, total));
    } else {
      writeCumulatedLine(s, key, bytes.view(), percentOfTotal(subtotal, total));
    }
    s.out.done();
  }
  writeCumulatedGrandTotal(s, totalText);
  s.out.done();
}

// With two documents that are not one and the same and no names to look
// up, the text and the HTML listing share nothing but the table, which is
// only read: they are formatted and written side by side, one thread each.
bool listingsApart(const Section& s) {
  return s.out.text() && s.out.html() && s.out.textSink() != s.out.htmlSink() &&
         !s.resolveRows() && !s.resolveColumns();
}

}  // namespace

// The entry listing is most of a big report.
void writeEntryListing(Section& s) {
  if (!listingsApart(s)) return writeListing(s);
  s.out.flush();
  s.mytraf.rows();  // sorts the table once, before two threads read it
  Section text(s.rep, s.mytraf, s.level, s.out.textSink(), nullptr);
  Section html(s.rep, s.mytraf, s.level, nullptr, s.out.htmlSink());
  text.exports = s.exports;  // the lighter of the two listings takes them
  std::exception_ptr htmlFailure;
  std::thread worker([&] {
    try {
      writeListing(html);
      html.out.flush();
    } catch (...) {
      htmlFailure = std::current_exception();
    }
  });
  try {
    writeListing(text);
    text.out.flush();
  } catch (...) {
    worker.join();
    throw;
  }
  worker.join();
  if (htmlFailure) std::rethrow_exception(htmlFailure);
  // What the rest of the section reads: both listings collected the same.
  s.srcBytesListe = std::move(text.srcBytesListe);
  s.mytopten = std::move(text.mytopten);
}

}  // namespace loom
