/*
 * Appends the service breakdown to whichever reports are being written: a heading, one share line
 * per entry of `lines` in the order given, then the TOTAL line. The figures come from the caller;
 * nothing is summed or sorted here.
 */
#include "report/service_breakdown.h"

#include "figures/format.h"

namespace loom {

namespace {

void writeServiceLine(Section& s, std::string_view name, const std::string& bytes,
                      double share) {
  writeShareLine(s, name, 10, name, bytes, share);
}

}  // namespace

void writeServiceBreakdown(Section& s, const std::vector<ServiceLine>& lines, double total) {
  if (s.out.text()) s.out.txt += " Traffic by service:\n ===================\n\n";
  if (s.out.html()) {
    s.out.htm += "<TR><TD COLSPAN=\"4\"><center><b>Traffic by service:</b></center></TD></TR>\n";
  }
  for (const ServiceLine& line : lines) {
    writeServiceLine(s, line.label, formatByteCount(line.bytes), line.percent);
  }
  // The caller's total is printed as given, and the 100.00% beside it is fixed text, even for a
  // total of 0.
  const std::string totalText = formatByteCount(total);
  if (s.out.text()) {
    std::string& t = s.out.txt;
    t += " ----------------------------------------\n";
    // Five spaces and the word TOTAL fill the 10 columns writeServiceLine gives a name, so the
    // colons line up.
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
