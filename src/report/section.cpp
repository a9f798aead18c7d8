/*
 * Holds the line and row builders the report's sections share, and the name handling of a Section.
 * The builders append to the text or HTML buffer. prefetchNames gathers the addresses a section
 * will list and hands them to the cache together, ahead of the single lookups in rowName and
 * columnName.
 */
#include "report/section.h"

#include "figures/format.h"

namespace loom {

void appendUnderlined(std::string& t, std::string_view title) {
  t += ' ';
  t += title;
  t += "\n ";
  // One "=" per byte of the title; the space before it lines the underline up with the title.
  t.append(title.size(), '=');
  t += '\n';
}

void appendHeadingRow(std::string& h, std::string_view title) {
  h += "<TR><TD COLSPAN=\"4\"><center><b>";
  h += title;
  h += "</b></center></TD></TR>\n";
}

void appendBytesAndShare(std::string& t, std::string_view bytes, double share) {
  t += " : ";
  appendRight(t, bytes, 15);
  t += " Bytes (";
  appendPercent(t, share);
  t += "%)\n";
}

// The text line pads `textName` to `width`, while the HTML row takes `name` and escapes it.
// `bytes` goes into both as given, so it must already be formatted and free of HTML special
// characters.
void writeShareLine(Section& s, std::string_view textName, std::size_t width,
                    std::string_view name, std::string_view bytes, double share) {
  if (s.out.text()) {
    appendRight(s.out.txt, textName, width);
    appendBytesAndShare(s.out.txt, bytes, share);
  }
  if (s.out.html()) {
    std::string& h = s.out.htm;
    h += "<TR><TD><DIV ALIGN=\"RIGHT\"> ";
    appendHtml(h, name);
    h += " : </DIV></TD><TD><DIV ALIGN=\"RIGHT\"> ";
    h += bytes;
    h += " Bytes </DIV></TD><TD><DIV ALIGN=\"RIGHT\"> (";
    appendPercent(h, share);
    h += "%) </DIV></TD></TR>\n";
  }
}

void Section::prefetchNames() {
  // At COMPACT level only the top-ten names are looked up; they are few and
  // resolved as they come.
  if (rep.names.lookup == nullptr || level == Level::Compact) return;
  const bool rows = resolveRows();
  // Column addresses are gathered at LONG level only, even if the settings resolve them.
  const bool columns = level == Level::Long && resolveColumns();
  if (!rows && !columns) return;
  std::vector<std::string_view> addresses;
  for (std::string_view key : mytraf.rowKeys()) {
    if (key == SUMME) continue;
    if (rows) addresses.push_back(key);
    if (columns) {
      // The row is dereferenced without a test because its key has just come from the same table's
      // rowKeys.
      for (std::string_view column : mytraf.findRow(key)->columnKeys()) {
        if (column != SUMME) addresses.push_back(column);
      }
    }
  }
  rep.names.cache.prefetch(*rep.names.lookup, addresses);
}

std::string Section::rowName(std::string_view key) {
  return resolveRows() ? resolveName(rep.names, key) : std::string(key);
}

std::string Section::columnName(std::string_view key) {
  return resolveColumns() ? resolveName(rep.names, key) : std::string(key);
}

}  // namespace loom
