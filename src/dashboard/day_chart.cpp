#include "dashboard/day_chart.h"

#include <algorithm>
#include <cmath>

#include "output/calendar.h"
#include "figures/format.h"
#include "dashboard/page_text.h"

namespace loom {

namespace {

// Pixel sizes of the drawing; the page scales it with its width.
constexpr double kCharWidth = 6.6;  // an 11px digit
constexpr double kPlotHeight = 150;
constexpr double kMinWidth = 480;
constexpr std::size_t kLabelledDays = 62;  // more days: every k-th day named

// The text under a bar: the day alone when all days share one month (then
// `month` is MM.YYYY), the day and month when they share a year, else the
// whole date. Other texts longer than 12 bytes are cut before the 12th.
std::vector<std::string> labelsOf(const std::vector<DayBar>& days, std::string& month) {
  bool allDates = true, oneMonth = true, oneYear = true;
  for (const DayBar& d : days) {
    if (!calendarDay(d.date)) {
      allDates = false;
      break;
    }
    oneMonth = oneMonth && d.date.substr(3) == days.front().date.substr(3);
    oneYear = oneYear && d.date.substr(6) == days.front().date.substr(6);
  }
  if (allDates && days.size() > 1 && oneMonth) month = days.front().date.substr(3);
  std::vector<std::string> labels;
  labels.reserve(days.size());
  for (const DayBar& d : days) {
    if (allDates && days.size() > 1 && oneMonth) {
      labels.push_back(d.date.substr(0, 2));
    } else if (allDates && days.size() > 1 && oneYear) {
      labels.push_back(d.date.substr(0, 6));
    } else if (d.date.size() > 12) {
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

// Where everything of the drawing goes, worked out from the days.
struct ChartLayout {
  std::size_t n = 0;          // bars
  double slot = 0;            // the width each bar has
  bool valueLabels = false;   // the bytes are written over the bars
  bool rotatedValues = false;
  std::size_t step = 1;       // every step-th day is named
  bool rotatedDates = false;
  double most = 0;            // the largest day, the top of the scale
  double width = 0;
  double height = 0;
  double x0 = 0;              // where the first slot starts
  double baseline = 0;
  double barWidth = 0;
  std::string month;          // MM.YYYY when every bar is a day of it
  std::vector<std::string> labels;  // the text under each bar
  std::vector<std::string> values;  // the bytes over each bar
};

ChartLayout layoutOf(const std::vector<DayBar>& days) {
  ChartLayout c;
  c.n = days.size();
  c.slot = c.n <= 4 ? 96 : c.n <= 12 ? 56 : c.n <= kLabelledDays ? 24 : 8;
  c.valueLabels = c.n <= kLabelledDays;
  c.rotatedValues = c.slot < 56;
  c.step = c.n <= kLabelledDays ? 1 : (c.n + 30) / 31;
  c.labels = labelsOf(days, c.month);
  std::size_t longest = 0;
  for (const std::string& l : c.labels) longest = std::max(longest, l.size());
  c.rotatedDates = longest * kCharWidth > c.slot - 4;

  std::size_t widest = 0;
  for (const DayBar& d : days) {
    c.most = std::max(c.most, d.bytes);
    c.values.push_back(readableBytes(d.bytes));
    widest = std::max(widest, c.values.back().size());
  }

  const double top = c.valueLabels ? (c.rotatedValues ? widest * kCharWidth + 8 : 22) : 8;
  const double bottom = c.rotatedDates ? longest * kCharWidth + 14 : 22;
  c.width = std::max(kMinWidth, c.n * c.slot + 24);
  c.height = top + kPlotHeight + bottom;
  c.x0 = (c.width - c.n * c.slot) / 2;
  c.baseline = top + kPlotHeight;
  c.barWidth = std::clamp(c.slot * 0.7, 2.0, 56.0);
  return c;
}

// The drawing's opening tag, its title, the whole series as its
// description, and the axis.
void appendChartHead(std::string& out, const ChartLayout& c, const std::vector<DayBar>& days) {
  out += "<div class=\"scroll\"><svg class=\"days\" role=\"img\" "
         "aria-labelledby=\"days-title days-desc\" xmlns=\"http://www.w3.org/2000/svg\"";
  out += " viewBox=\"0 0 ";
  appendFixed(out, c.width, 0);
  out += ' ';
  appendFixed(out, c.height, 0);
  out += "\" width=\"";
  appendFixed(out, c.width, 0);
  out += "\" height=\"";
  appendFixed(out, c.height, 0);
  // Shrinks a little with the page, then scrolls; never blows up a few
  // bars to the width of a wide screen.
  out += "\" style=\"min-width:";
  appendFixed(out, c.width * 0.75, 0);
  out += "px;max-width:";
  appendFixed(out, c.width * 1.5, 0);
  out += "px\">\n<title id=\"days-title\">Traffic per day</title>\n<desc id=\"days-desc\">";
  for (std::size_t i = 0; i < c.n; ++i) {
    if (i > 0) out += "; ";
    appendPageText(out, days[i].date);
    out += ": ";
    out += formatByteCount(days[i].bytes);
    out += " Bytes";
  }
  out += "</desc>\n<line class=\"axis\"";
  number(out, "x1", c.x0 - 4);
  number(out, "y1", c.baseline + 0.5);
  number(out, "x2", c.x0 + c.n * c.slot + 4);
  number(out, "y2", c.baseline + 0.5);
  out += "/>\n";
}

// The bar of day `i` with its bytes over it and its label under it.
void appendDayBar(std::string& out, const ChartLayout& c, std::size_t i, const DayBar& d) {
  const double cx = c.x0 + c.slot * (static_cast<double>(i) + 0.5);
  double h = c.most > 0 && d.bytes > 0 ? fractionOf(d.bytes, c.most) * kPlotHeight : 0;
  if (d.bytes > 0) h = std::max(h, 1.0);  // a day with traffic is never flat
  out += "<rect class=\"bar\"";
  number(out, "x", cx - c.barWidth / 2);
  number(out, "y", c.baseline - h);
  number(out, "width", c.barWidth);
  number(out, "height", h);
  out += "><title>";
  appendPageText(out, d.date);
  out += ": ";
  out += formatByteCount(d.bytes);
  out += " Bytes (";
  out += c.values[i];
  out += ")</title></rect>";
  // A silent day has neither bar nor label; <desc> and <title> still give
  // its 0.
  if (c.valueLabels && d.bytes != 0) {
    if (c.rotatedValues) {
      rotatedText(out, "value", cx + 4, c.baseline - h - 4, "start", true, c.values[i]);
    } else {
      rotatedText(out, "value", cx, c.baseline - h - 5, "middle", false, c.values[i]);
    }
  }
  if (i % c.step == 0) {
    if (c.rotatedDates) {
      rotatedText(out, "date", cx + 4, c.baseline + 6, "end", true, c.labels[i]);
    } else {
      rotatedText(out, "date", cx, c.baseline + 15, "middle", false, c.labels[i]);
    }
  }
  out += '\n';
}

}  // namespace

void appendDayChart(std::string& out, const std::vector<DayBar>& days) {
  if (days.empty()) {
    out += "<p class=\"empty\">No dated records.</p>\n";
    return;
  }
  const ChartLayout c = layoutOf(days);
  appendChartHead(out, c, days);
  for (std::size_t i = 0; i < c.n; ++i) appendDayBar(out, c, i, days[i]);
  out += "</svg></div>\n";
  if (!c.month.empty()) {
    out += "<p class=\"note\">Days of ";
    appendPageText(out, c.month);
    out += "</p>\n";
  }
}

}  // namespace loom
