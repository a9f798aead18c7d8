// The top-ten block closing every section: the ten largest subtotals, each
// with every entry that carries it.
#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "config/text_value.h"
#include "report/format.h"
#include "report/section.h"

namespace loom {

namespace {

constexpr std::array<std::string_view, 4> kTitles = {
    "Top-Ten traffic by source address:",
    "Top-Ten traffic by destination address:",
    "Top-Ten traffic by source interface:",
    "Top-Ten traffic by destination interface:",
};
constexpr int kPlaces = 10;

struct Group {
  double value;
  const std::string* key;   // text form of the subtotal
  const std::string* list;  // entry keys, each followed by ","
};

// The subtotal a group's key stands for. The text form of a sum past the
// range of a double is "inf", which numericValue reads as 0; it is the
// largest of all.
double valueOf(const std::string& key) {
  return key == "inf" ? std::numeric_limits<double>::infinity() : numericValue(key);
}

// Largest first. Distinct texts of equal value (only "inf"-like texts can
// be) keep a fixed order by their text.
bool ranksBefore(const Group& a, const Group& b) {
  if (a.value != b.value) return a.value > b.value;
  return *a.key < *b.key;
}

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
  const std::string_view title = kTitles[static_cast<std::size_t>(s.run - 1)];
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

  std::vector<Group> groups;
  groups.reserve(s.mytopten.size());
  for (const auto& [key, list] : s.mytopten) groups.push_back({valueOf(key), &key, &list});
  const std::size_t shown = std::min<std::size_t>(groups.size(), kPlaces);
  std::partial_sort(groups.begin(), groups.begin() + static_cast<std::ptrdiff_t>(shown),
                    groups.end(), ranksBefore);

  const double total = s.grandTotal();
  for (std::size_t i = 0; i < shown; ++i) {
    const Group& g = groups[i];
    const std::string bytes = formatByteCount(*g.key);
    const double share = percentOfTotal(g.value, total);
    std::vector<std::string_view> names = namesOf(*g.list);
    // A group of only the empty key leaves no piece; its line shows an
    // empty name.
    if (names.empty()) names.emplace_back();
    writePlace(s, static_cast<int>(i) + 1, s.rowName(names[0]), bytes, share);
    for (std::size_t n = 1; n < names.size(); ++n) {
      writeSharedPlace(s, s.rowName(names[n]), bytes, share);
    }
  }

  if (s.out.html()) s.out.htm += kRuleRow;
  s.out.done();
}

}  // namespace loom
