/*
 * Draws the traffic per day as an inline SVG bar chart, appended to a page text. appendDayChart
 * first builds all labels and byte texts, because their longest decides the margins and whether
 * the text is turned; only then are the sizes fixed and the bars written. Bars are scaled to the
 * busiest day and stand in slots of equal width. The more days there are, the narrower the slots
 * and the fewer the labels. The order of the days is taken as given.
 */
#include "report/day_chart.h"

#include <algorithm>
#include <cmath>

#include "report/format.h"
#include "report/page_text.h"

namespace loom {

namespace {

// Pixel sizes of the drawing; the page scales it with its width.
constexpr double kCharWidth = 6.6;  // an 11px digit
constexpr double kPlotHeight = 150;
constexpr double kMinWidth = 480;
constexpr std::size_t kLabelledDays = 62;  // more days: every k-th day named

// Tests the form only, so 99.99.2024 passes. It is what makes the fixed substr positions in
// labelsOf valid.
bool isCalendarDate(std::string_view s) {
  if (s.size() != 10 || s[2] != '.' || s[5] != '.') return false;
  for (std::size_t i : {0, 1, 3, 4, 6, 7, 8, 9}) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

// The text under a bar: the day alone when all days share one month (then
// `month` is MM.YYYY), the day and month when they share a year, else the
// whole date. Other texts longer than 12 bytes are cut before the 12th.
std::vector<std::string> labelsOf(const std::vector<DayBar>& days, std::string& month) {
  // After the break oneMonth and oneYear may still be true, so they count only together with
  // allDates.
  bool allDates = true, oneMonth = true, oneYear = true;
  for (const DayBar& d : days) {
    if (!isCalendarDate(d.date)) {
      allDates = false;
      break;
    }
    oneMonth = oneMonth && d.date.substr(3) == days.front().date.substr(3);
    oneYear = oneYear && d.date.substr(6) == days.front().date.substr(6);
  }
  // A single day keeps its whole date as label and leaves month empty, so no note is written for
  // it.
  if (allDates && days.size() > 1 && oneMonth) month = days.front().date.substr(3);
  std::vector<std::string> labels;
  labels.reserve(days.size());
  for (const DayBar& d : days) {
    if (allDates && days.size() > 1 && oneMonth) {
      labels.push_back(d.date.substr(0, 2));
    } else if (allDates && days.size() > 1 && oneYear) {
      labels.push_back(d.date.substr(0, 6));
    } else if (d.date.size() > 12) {
      // Index 11 exists, as the text has at least 13 bytes. Going back over continuation bytes
      // leaves cut at the start of a character, so the part kept is whole.
      std::size_t cut = 11;
      // Not inside a UTF-8 sequence.
      while (cut > 0 && (static_cast<unsigned char>(d.date[cut]) & 0xC0) == 0x80) --cut;
      labels.push_back(d.date.substr(0, cut) + "\xE2\x80\xA6");  // "…"
    } else {
      labels.push_back(d.date);
    }
  }
  return labels;
}

void number(std::string& out, const char* name, double value) {
  out += ' ';
  out += name;
  out += "=\"";
  appendFixed(out, value, 1);
  out += '"';
}

// The rotation is about the text's own anchor point, so x and y mean the same turned or not.
// Turned text reads upwards: "start" lets it rise from the point, "end" lets it hang below.
void rotatedText(std::string& out, const char* cls, double x, double y, const char* anchor,
                 bool rotated, const std::string& text) {
  out += "<text class=\"";
  out += cls;
  out += '"';
  number(out, "x", x);
  number(out, "y", y);
  out += " text-anchor=\"";
  out += anchor;
  out += '"';
  if (rotated) {
    out += " transform=\"rotate(-90 ";
    appendFixed(out, x, 1);
    out += ' ';
    appendFixed(out, y, 1);
    out += ")\"";
  }
  out += '>';
  appendPageText(out, text);
  out += "</text>";
}

}  // namespace

void appendDayChart(std::string& out, const std::vector<DayBar>& days) {
  if (days.empty()) {
    out += "<p class=\"empty\">No dated records.</p>\n";
    return;
  }
  const std::size_t n = days.size();
  // Slot width in pixels by number of days: 4 days get 96 each, 12 get 56, a month gets 24, and a
  // whole year 8.
  const double slot = n <= 4 ? 96 : n <= 12 ? 56 : n <= kLabelledDays ? 24 : 8;
  const bool valueLabels = n <= kLabelledDays;
  const bool rotatedValues = slot < 56;
  // Rounds up, so that at most 31 dates are named: 63 days give step 3 and 21 labels, 366 days
  // give step 12 and 31 labels.
  const std::size_t step = n <= kLabelledDays ? 1 : (n + 30) / 31;
  std::string month;
  const std::vector<std::string> labels = labelsOf(days, month);
  std::size_t longest = 0;
  for (const std::string& l : labels) longest = std::max(longest, l.size());
  // Length is counted in bytes, so text beyond ASCII is taken as wider than it is. In a slot of
  // 24, "05" needs 13.2 of 20 pixels and stays level, while "05.03." needs 39.6 and is turned.
  const bool rotatedDates = longest * kCharWidth > slot - 4;

  double most = 0;
  for (const DayBar& d : days) most = std::max(most, d.bytes);
  std::vector<std::string> values;
  std::size_t widest = 0;
  for (const DayBar& d : days) {
    values.push_back(readableBytes(d.bytes));
    widest = std::max(widest, values.back().size());
  }

  // Turned values need room for the widest of them above the highest bar; level ones need a single
  // line.
  const double top = valueLabels ? (rotatedValues ? widest * kCharWidth + 8 : 22) : 8;
  const double bottom = rotatedDates ? longest * kCharWidth + 14 : 22;
  const double width = std::max(kMinWidth, n * slot + 24);
  const double height = top + kPlotHeight + bottom;
  // Centres the bars when the minimum width leaves space: 3 days take 288 of 480 pixels and start
  // at 96.
  const double x0 = (width - n * slot) / 2;
  const double baseline = top + kPlotHeight;
  // The upper limit matters only for the widest slots: 96 * 0.7 is 67.2 and becomes 56.
  const double barWidth = std::clamp(slot * 0.7, 2.0, 56.0);

  // The ids are fixed and must be unique in a page, so a page can hold one such chart.
  out += "<div class=\"scroll\"><svg class=\"days\" role=\"img\" "
         "aria-labelledby=\"days-title days-desc\" xmlns=\"http://www.w3.org/2000/svg\"";
  out += " viewBox=\"0 0 ";
  appendFixed(out, width, 0);
  out += ' ';
  appendFixed(out, height, 0);
  out += "\" width=\"";
  appendFixed(out, width, 0);
  out += "\" height=\"";
  appendFixed(out, height, 0);
  // Shrinks a little with the page, then scrolls; never blows up a few
  // bars to the width of a wide screen.
  out += "\" style=\"min-width:";
  appendFixed(out, width * 0.75, 0);
  out += "px;max-width:";
  appendFixed(out, width * 1.5, 0);
  out += "px\">\n<title id=\"days-title\">Traffic per day</title>\n<desc id=\"days-desc\">";
  // Every day is listed here in words, also those whose value or date is not drawn for lack of
  // room.
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) out += "; ";
    appendPageText(out, days[i].date);
    out += ": ";
    out += formatByteCount(days[i].bytes);
    out += " Bytes";
  }
  out += "</desc>\n<line class=\"axis\"";
  number(out, "x1", x0 - 4);
  number(out, "y1", baseline + 0.5);
  number(out, "x2", x0 + n * slot + 4);
  number(out, "y2", baseline + 0.5);
  out += "/>\n";

  for (std::size_t i = 0; i < n; ++i) {
    const DayBar& d = days[i];
    const double cx = x0 + slot * (static_cast<double>(i) + 0.5);
    // The busiest day fills the plot height and one with half its bytes gets 75 pixels. When no
    // day has traffic, most is 0 and the division is skipped.
    double h = most > 0 && d.bytes > 0 ? fractionOf(d.bytes, most) * kPlotHeight : 0;
    if (d.bytes > 0) h = std::max(h, 1.0);  // a day with traffic is never flat
    out += "<rect class=\"bar\"";
    number(out, "x", cx - barWidth / 2);
    number(out, "y", baseline - h);
    number(out, "width", barWidth);
    number(out, "height", h);
    out += "><title>";
    appendPageText(out, d.date);
    out += ": ";
    out += formatByteCount(d.bytes);
    out += " Bytes (";
    out += values[i];
    out += ")</title></rect>";
    // A silent day has neither bar nor label; <desc> and <title> still
    // give its 0.
    if (valueLabels && d.bytes != 0) {
      if (rotatedValues) {
        // Turned letters lie to the left of their baseline, so a shift of 4 to the right brings
        // them over the middle of the bar.
        rotatedText(out, "value", cx + 4, baseline - h - 4, "start", true, values[i]);
      } else {
        rotatedText(out, "value", cx, baseline - h - 5, "middle", false, values[i]);
      }
    }
    if (i % step == 0) {
      if (rotatedDates) {
        rotatedText(out, "date", cx + 4, baseline + 6, "end", true, labels[i]);
      } else {
        rotatedText(out, "date", cx, baseline + 15, "middle", false, labels[i]);
      }
    }
    out += '\n';
  }
  out += "</svg></div>\n";
  // month is set only when the labels show the day alone; the note then supplies the month and
  // year they lack.
  if (!month.empty()) {
    out += "<p class=\"note\">Days of ";
    appendPageText(out, month);
    out += "</p>\n";
  }
}

}  // namespace loom
