#include "report/top_ten.h"

#include <array>
#include <vector>

#include "figures/format.h"

namespace loom {

namespace {

constexpr std::array<std::string_view, 4> kTitles = {
    "Top-Ten traffic by source address:",
    "Top-Ten traffic by destination address:",
    "Top-Ten traffic by source interface:",
    "Top-Ten traffic by destination interface:",
};
// The names of a group: its list cut at every run of ",". A leading empty
// piece is the empty entry key; empty pieces at the end are dropped.
std::vector<std::string_view> namesOf(std::string_view list) {
  std::vector<std::string_view> names;
  std::size_t i = 0;
  while (i <= list.size()) {
    std::size_t end = list.find(',', i);
    if (end == std::string_view::npos) end = list.size();
    names.push_back(list.substr(i, end - i));
    if (end == list.size()) break;
    i = end;
    while (i < list.size() && list[i] == ',') ++i;
    if (i == list.size()) break;
  }
  while (!names.empty() && names.back().empty()) names.pop_back();
  return names;
}

void writeHeading(Section& s) {
  const std::string_view title = kTitles[s.index()];
  if (s.out.text()) {
    s.out.txt += kDashSeparator;
    appendUnderlined(s.out.txt, title);
    s.out.txt += '\n';
  }
  if (s.out.html()) {
    s.out.htm += kRuleRow;
    appendHeadingRow(s.out.htm, title);
  }
}

void writePlace(Section& s, int place, std::string_view name, const std::string& bytes,
                double share) {
  const std::string number = std::to_string(place);
  if (s.out.text()) {
    std::string& t = s.out.txt;
    appendRight(t, number, 2);
    t += ".: ";
    appendRight(t, name, 30);
    appendBytesAndShare(t, bytes, share);
  }
  if (s.out.html()) {
    std::string& h = s.out.htm;
    h += "<TR><TD><DIV ALIGN=\"RIGHT\"> ";
    h += number;
    h += ".: </DIV></TD><TD><DIV ALIGN=\"RIGHT\"> ";
    appendHtml(h, name);
    h += " </DIV></TD><TD><DIV ALIGN=\"RIGHT\"> ";
    h += bytes;
    h += " Bytes </DIV></TD><TD><DIV ALIGN=\"RIGHT\"> (";
    appendPercent(h, share);
    h += "%) </DIV></TD></TR>\n";
  }
}

void writeSharedPlace(Section& s, std::string_view name, const std::string& bytes,
                      double share) {
  if (s.out.text()) {
    std::string& t = s.out.txt;
    t.append(5, ' ');
    appendRight(t, name, 30);
    appendBytesAndShare(t, bytes, share);
  }
  if (s.out.html()) {
    std::string& h = s.out.htm;
    h += "<TR><TD></TD><TD><DIV ALIGN=\"RIGHT\"> ";
    appendHtml(h, name);
    h += " </DIV></TD><TD><DIV ALIGN=\"RIGHT\"> ";
    h += bytes;
    h += " Bytes (";
    appendPercent(h, share);
    h += "%) </DIV></TD></TR>\n";
  }
}

}  // namespace

void writeTopTen(Section& s) {
  writeHeading(s);

  const double total = s.grandTotal();
  int place = 0;
  for (const TopPlace& p : s.figures.topTen()) {
    const std::string bytes = formatByteCount(p.text);
    const double share = percentOfTotal(p.bytes, total);
    // The report shows a group as the list of its keys, each followed by
    // ",", cut into names.
    std::string list;
    for (std::string_view key : p.keys) {
      list += key;
      list += ',';
    }
    std::vector<std::string_view> names = namesOf(list);
    // A group of only the empty key leaves no piece; its line shows an
    // empty name.
    if (names.empty()) names.emplace_back();
    writePlace(s, ++place, s.rowName(names[0]), bytes, share);
    for (std::size_t n = 1; n < names.size(); ++n) {
      writeSharedPlace(s, s.rowName(names[n]), bytes, share);
    }
  }

  if (s.out.html()) s.out.htm += kRuleRow;
  s.out.done();
}

}  // namespace loom
