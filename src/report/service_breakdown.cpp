// The first section's traffic by service: a line per service whose share
// reaches the watermark, the rest summed as MISC, and the TOTAL line.
#include "config/text_value.h"
#include "report/format.h"
#include "report/names.h"
#include "report/section.h"

namespace loom {

namespace {

void writeServiceLine(Section& s, std::string_view name, const std::string& bytes,
                      double share) {
  writeShareLine(s, name, 10, name, bytes, share);
}

}  // namespace

void writeServiceBreakdown(Section& s) {
  if (s.out.text()) s.out.txt += " Traffic by service:\n ===================\n\n";
  if (s.out.html()) {
    s.out.htm += "<TR><TD COLSPAN=\"4\"><center><b>Traffic by service:</b></center></TD></TR>\n";
  }

  const TrafficRow* summe = s.mytraf.findRow(SUMME);
  const double total = s.grandTotal();
  const double watermark = numericValue(s.rep.settings.CFG_PROZENT.value_or(""));
  for (const TrafficCell& cell : summe->cells()) {
    const std::string_view key = cell.key;
    if (key == GESAMT) continue;
    const double bytes = cell.value;
    const double share = percentOfTotal(bytes, total);
    if (share >= watermark) {
      writeServiceLine(s, upperAscii(serviceName(s.rep.names.lookup, key)), formatByteCount(bytes), share);
    } else {
      s.sonstiges += bytes;
    }
  }

  if (s.sonstiges > 0) {
    writeServiceLine(s, "MISC", formatByteCount(s.sonstiges),
                     percentOfTotal(s.sonstiges, total));
  }
  const std::string totalText = formatByteCount(total);
  if (s.out.text()) {
    std::string& t = s.out.txt;
    t += " ----------------------------------------\n";
    t += "     TOTAL : ";
    appendRight(t, totalText, 15);
    t += " Bytes (100.00%)\n";
  }
  if (s.out.html()) {
    std::string& h = s.out.htm;
    h += "<TR><TD><DIV ALIGN=\"RIGHT\"> <b> TOTAL : </b> </DIV></TD><TD><DIV ALIGN=\"RIGHT\"> "
         "<b> ";
    h += totalText;
    h += " Bytes </b> </DIV></TD><TD><DIV ALIGN=\"RIGHT\"> <b> (100.00%) </b> "
         "</DIV></TD></TR>\n";
    h += kRuleRow;
  }
  s.out.done();
}

}  // namespace loom
