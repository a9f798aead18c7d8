#include "report/entry_listing.h"

#include <array>
#include <vector>

#include "figures/format.h"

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

}  // namespace

// One entry row: collected for the cumulated listing, and at LONG level
// written with its partners.
void EntryListing::entry(std::string_view key, const TrafficRow& row) {
  Section& s = s_;
  std::string name;
  // At SHORT level the name is not written, yet it is looked up (and
  // counted) here all the same.
  if (s.level != Level::Compact) name = s.rowName(key);

  const double subtotal = row.get(SUMME).value_or(0.0);

  if (s.level == Level::Long) {
    writeSubtotalLine(s, name, ByteCountText(subtotal).view());
    // Without lookups a partner's name is its key: no copy per line.
    const bool lookUp = s.resolveColumns();
    const std::vector<TrafficCell>& cells = row.cells();
    for (std::size_t i = 0; i < cells.size(); ++i) {
      // The partners' key texts lie all over the memory, in the order the
      // keys first came: asked for some lines ahead, they are in the cache
      // by the time their line is written.
      constexpr std::size_t kAhead = 8;
      if (i + kAhead < cells.size()) __builtin_prefetch(cells[i + kAhead].key.data());
      const TrafficCell& cell = cells[i];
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
}

namespace {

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
  // At SHORT level nothing separates the sections yet; the first follows
  // the title directly.
  if (s.level == Level::Short && !s.first()) {
    if (s.out.text()) s.out.txt += kDashSeparator;
    if (s.out.html()) s.out.htm += "<TR><TD COLSPAN=\"4\"><hr></TD></TR>\n";
  }
  const std::string_view title = kCumulatedTitles[s.index()];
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

}  // namespace

void EntryListing::writeListingEnd() {
  Section& s = s_;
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

void EntryListing::endEntries() {
  writeListingEnd();
  // A listing on a thread of its own hands its document everything before
  // the thread ends.
  if (flushAtEnd_) s_.out.flush();
}

bool listingsApart(const Section& s) {
  return s.out.text() && s.out.html() && s.out.textSink() != s.out.htmlSink() &&
         !s.resolveRows() && !s.resolveColumns();
}

}  // namespace loom
