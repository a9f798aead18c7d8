/*
 * Builds two complete HTML pages as strings: historyPage for a whole period and hostPage for one
 * host or group. Both run the same course: appendHead opens the document up to the main element,
 * the tiles follow, the caller opens the charts div and fills it with figures, and appendFooter
 * closes what is still open, so these steps cannot be swapped. The hour chart is drawn here, the
 * chart over days or steps by appendDayChart, and the tables by appendRows, whose flags choose the
 * columns. Shares arrive ready made; the code formats them and scales the bars.
 */
#include "dashboard/history_page.h"

#include <algorithm>

#include "dashboard/dashboard_page.h"
#include "dashboard/day_chart.h"
#include "dashboard/page_text.h"
#include "figures/format.h"

namespace loom {

namespace {

struct TableWords {
  std::string_view id;
  std::string_view title;  // after "Top N by "
  std::string_view column;
};

// Shares its index with HistoryPage::tables. The two address rows must stay at 0 and 1, because
// historyPage rewords the entries below index 2 when a prefix is set.
constexpr std::array<TableWords, 4> kTables = {{
    {"top-source-address", "source address", "Source address"},
    {"top-destination-address", "destination address", "Destination address"},
    {"top-source-interface", "source interface", "Source interface"},
    {"top-destination-interface", "destination interface", "Destination interface"},
}};

// What a site's pages add to the style sheet: the links between them.
constexpr std::string_view kSiteStyle =
    "nav{margin:0 0 1rem;overflow-wrap:anywhere}\n"
    "a{color:var(--bar)}\n"
    "@media print{nav{display:none}}\n";

// Drawing sizes of the hour chart, in the day chart's units.
constexpr double kHourSlot = 24;
// The height of the largest bar. With 8 above it and 22 below for the hour names the drawing is
// 150 high, and 24 slots of 24 plus 24 for the margins make it 600 wide.
constexpr double kHourPlot = 120;

void appendNumber(std::string& out, double bytes) {
  out += "<td class=\"num\">";
  out += formatByteCount(bytes);
  out += "</td>";
}

// The marker for an empty router is markup and goes in as it is; a real name passes through
// pageText. Every day of the period has an entry in p.days, stored or not, which makes its size
// the right-hand number in "28 of 31".
void appendTiles(std::string& out, const HistoryPage& p) {
  out += "<dl class=\"tiles\">\n";
  appendTile(out, "Router", p.router.empty() ? "<i>(empty)</i>" : pageText(p.router));
  appendTile(out, "Period", pageText(p.period));
  appendTile(out, "Days stored", std::to_string(p.storedDays) + " of " + std::to_string(p.days.size()));
  const std::string exact = formatByteCount(p.totalBytes) + " Bytes";
  appendTile(out, "Total traffic",
             "<abbr title=\"" + exact + "\">" + readableBytes(p.totalBytes) +
                 "</abbr><span class=\"exact\">" + exact + "</span>");
  appendTile(out, "Previous period", pageText(p.previousPeriod));
  out += "</dl>\n";
}

void appendHours(std::string& out, const std::array<double, 24>& hours) {
  const double most = *std::max_element(hours.begin(), hours.end());
  const double width = 24 * kHourSlot + 24;
  const double baseline = 8 + kHourPlot;
  out += "<figure id=\"hours\"><figcaption>Traffic per hour of the day</figcaption>\n"
         "<div class=\"scroll\"><svg class=\"days\" role=\"img\" aria-labelledby=\"hours-title "
         "hours-desc\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 ";
  appendFixed(out, width, 0);
  out += ' ';
  appendFixed(out, baseline + 22, 0);
  out += "\">\n<title id=\"hours-title\">Traffic per hour of the day</title>\n<desc id=\"hours-desc\">";
  for (std::size_t h = 0; h < 24; ++h) {
    if (h > 0) out += "; ";
    out += std::to_string(h) + ":00: " + formatByteCount(hours[h]) + " Bytes";
  }
  out += "</desc>\n";
  for (std::size_t h = 0; h < 24; ++h) {
    // The left margin is 12, half the spare width. Hour 6 starts its slot at 12 + 6 * 24 = 156,
    // its bar covers 159 to 177, and its name is centred at 168.
    const double x = 12 + kHourSlot * static_cast<double>(h);
    double height = most > 0 && hours[h] > 0 ? fractionOf(hours[h], most) * kHourPlot : 0;
    // An hour with a thousandth of the largest would be 0.12 high; raising it to 1 keeps it
    // visible and apart from an hour with no bytes, which stays at 0.
    if (hours[h] > 0) height = std::max(height, 1.0);
    out += "<rect class=\"bar\" x=\"";
    appendFixed(out, x + 3, 1);
    out += "\" y=\"";
    appendFixed(out, baseline - height, 1);
    out += "\" width=\"";
    appendFixed(out, kHourSlot - 6, 1);
    out += "\" height=\"";
    appendFixed(out, height, 1);
    out += "\"><title>" + std::to_string(h) + ":00: " + formatByteCount(hours[h]) + " Bytes (" +
           readableBytes(hours[h]) + ")</title></rect>";
    if (h % 3 == 0) {
      out += "<text x=\"";
      appendFixed(out, x + kHourSlot / 2, 1);
      out += "\" y=\"";
      appendFixed(out, baseline + 15, 1);
      out += "\" text-anchor=\"middle\">" + std::string(h < 10 ? "0" : "") + std::to_string(h) +
             "</text>";
    }
    out += '\n';
  }
  out += "</svg></div>\n</figure>\n";
}

// A table of rows with a meter each; `previous` adds the column of the
// period before.
void appendRows(std::string& out, std::string_view id, std::string_view caption,
                std::string_view column, const std::vector<HistoryPageRow>& rows, bool ranked,
                bool previous) {
  // The scale comes from the bytes of this period alone. Even where the column of the previous
  // period is shown, a larger figure there does not shorten the bars.
  double most = 0;
  for (const HistoryPageRow& r : rows) most = std::max(most, r.bytes);
  // The id and the column heading are appended without escaping, so callers pass their own words
  // there; texts from the database belong in the caption or the rows.
  out += "<figure id=\"";
  out += id;
  out += "\"><figcaption id=\"";
  out += id;
  out += "-caption\">";
  appendPageText(out, caption);
  out += "</figcaption>\n<table aria-labelledby=\"";
  out += id;
  out += "-caption\">\n<thead><tr>";
  if (ranked) out += "<th class=\"num\">#</th>";
  out += "<th>";
  out += column;
  out += "</th><th class=\"num\">Bytes</th><th class=\"num\">Share</th>";
  if (previous) out += "<th class=\"num\">Previous period</th>";
  out += "</tr></thead>\n<tbody>\n";
  std::size_t place = 0;
  for (const HistoryPageRow& r : rows) {
    out += "<tr>";
    // Places are counted in the order of the rows, from 1, so the caller has to hand them over
    // sorted; two rows with equal bytes get different numbers.
    if (ranked) out += "<td class=\"num\">" + std::to_string(++place) + ".</td>";
    out += "<td class=\"name\">";
    if (r.link) {
      out += "<a href=\"";
      appendPageText(out, *r.link);
      out += "\">";
    }
    if (r.name) {
      appendPageText(out, *r.name);
      out += " <span class=\"key\">";
      appendPageText(out, r.key);
      out += "</span>";
    } else if (r.key.empty()) {
      out += "<i class=\"key\">(empty)</i>";
    } else {
      appendPageText(out, r.key);
    }
    if (r.link) out += "</a>";
    appendMeter(out, r.bytes, most);
    out += "</td>";
    appendNumber(out, r.bytes);
    out += "<td class=\"num\">" + percentText(r.percent) + "</td>";
    if (previous) appendNumber(out, r.previousBytes.value_or(0));
    out += "</tr>\n";
  }
  if (rows.empty()) {
    out += "<tr><td colspan=\"5\" class=\"empty\">No traffic</td></tr>\n";
  }
  out += "</tbody>\n</table>\n</figure>\n";
}

// The page's start up to <main>: `title` in the document's title, `sub`
// under the heading, both texts of the database.
void appendHead(std::string& out, std::string_view version, std::string_view heading,
                std::string_view title, std::string_view sub) {
  out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         "<meta name=\"color-scheme\" content=\"light dark\">\n"
         "<meta name=\"generator\" content=\"LOOMtabulator ";
  appendPageText(out, version);
  out += "\">\n<title>";
  appendPageText(out, title);
  out += "</title>\n<style>\n";
  out += dashboardStyle();
  // Follows the shared sheet so that its rules win at equal weight. The link colour is the --bar
  // property defined there, so links change with the dark scheme too.
  out += kSiteStyle;
  out += "</style>\n</head>\n<body>\n<header>\n<h1>";
  appendPageText(out, heading);
  out += "</h1>\n<p class=\"sub\">";
  appendPageText(out, sub);
  out += "</p>\n</header>\n<main>\n";
}

// The first closing tag belongs to the charts div, which the caller opened after its tiles.
// `shares` goes in unescaped and must be a fixed sentence.
void appendFooter(std::string& out, std::string_view version, std::string_view shares) {
  out += "</div>\n</main>\n<footer>Written by loomtabulator-history ";
  appendPageText(out, version);
  out += " from the history database. ";
  out += shares;
  out += " The previous period is the one of the same length right before; bars are scaled to "
         "the largest of their chart.</footer>\n</body>\n</html>\n";
}

// A tile's bytes: readable, exact, and those of the period before.
std::string bytesBeside(double bytes, double before) {
  const std::string exact = formatByteCount(bytes) + " Bytes";
  return "<abbr title=\"" + exact + "\">" + readableBytes(bytes) + "</abbr><span class=\"exact\">" +
         exact + "</span><span class=\"exact\">before: " + formatByteCount(before) +
         " Bytes</span>";
}

}  // namespace

std::string historyPage(const HistoryPage& p) {
  std::string out;
  out.reserve(64 * 1024);
  appendHead(out, p.version, "LOOMtabulator traffic history",
             "LOOMtabulator traffic history for system " + p.router + " for " + p.period,
             "Router " + p.router + ", " + p.period);
  appendTiles(out, p);
  out += "<div class=\"charts\">\n<figure class=\"wide\" id=\"days\"><figcaption>Traffic per "
         "day</figcaption>\n";
  appendDayChart(out, p.days);
  out += "</figure>\n";
  appendHours(out, p.hours);
  appendRows(out, "services", "Traffic by service", "Service", p.services, false, false);
  const std::string top = "Top " + std::to_string(p.top) + " by ";
  for (std::size_t tbl = 0; tbl < kTables.size(); ++tbl) {
    std::string title(kTables[tbl].title), column(kTables[tbl].column);
    // Prefix 24 turns the first table into "Top 10 by source network (/24)" when p.top is 10; the
    // interface tables at 2 and 3 keep their words, and the ids stay the same in either case.
    if (p.prefix && tbl < 2) {
      const std::string bits = " (/" + std::to_string(*p.prefix) + ")";
      title = (tbl == 0 ? "source network" : "destination network") + bits;
      column = (tbl == 0 ? "Source network" : "Destination network") + bits;
    }
    appendRows(out, kTables[tbl].id, top + title, column, p.tables[tbl], true, true);
  }
  if (!p.groups.empty()) {
    appendRows(out, "groups", "Host groups", "Group", p.groups, false, true);
  }
  // The limit decides, not the rows: a limit that no address passed still gets its figure, with
  // the line for an empty table.
  if (p.overLimit) {
    appendRows(out, "over",
               (p.prefix ? "Source networks over " : "Source addresses over ") +
                   formatByteCount(*p.overLimit) + " Bytes",
               p.prefix ? "Source network" : "Source address", p.over, true, false);
  }
  appendFooter(out, p.version, "Shares are of the period's total traffic.");
  return out;
}

std::string hostPage(const HostPage& p) {
  std::string out;
  out.reserve(32 * 1024);
  const std::string what = (p.group ? "group " : "host ") + p.name;
  appendHead(out, p.version, "LOOMtabulator traffic history of " + what,
             "LOOMtabulator traffic history of " + what + " on system " + p.router + " for " +
                 p.period,
             "Router " + p.router + ", " + p.period);
  out += "<nav>";
  for (std::size_t i = 0; i < p.links.size(); ++i) {
    out += i == 0 ? "" : " \xC2\xB7 ";  // " · "
    out += "<a href=\"";
    appendPageText(out, p.links[i].file);
    out += "\">";
    appendPageText(out, p.links[i].text);
    out += "</a>";
  }
  out += "</nav>\n<dl class=\"tiles\">\n";
  appendTile(out, p.group ? "Group" : "Host",
             p.name.empty() ? "<i>(empty)</i>" : pageText(p.name), "small");
  appendTile(out, "Period", pageText(p.period), "small");
  appendTile(out, "Sent", bytesBeside(p.sent, p.previousSent));
  appendTile(out, "Received", bytesBeside(p.received, p.previousReceived));
  appendTile(out, "Total traffic",
             bytesBeside(p.sent + p.received, p.previousSent + p.previousReceived));
  if (p.group) appendTile(out, "Hosts with traffic", std::to_string(p.hostCount));
  appendTile(out, "Days with host detail", std::to_string(p.detailDays));
  appendTile(out, "Previous period", pageText(p.previousPeriod), "small");
  out += "</dl>\n";
  if (p.daysWithoutDetail > 0) {
    out += "<p class=\"note\" id=\"without-detail\">" + std::to_string(p.daysWithoutDetail) +
           " stored days of the period have no host detail (written by a release before it, or "
           "dropped by HISTORY_KEEP_DAYS); the figures leave them out.</p>\n";
  }
  out += "<div class=\"charts\">\n<figure class=\"wide\" id=\"days\"><figcaption>Traffic per ";
  appendPageText(out, p.step);
  out += "</figcaption>\n";
  // Steps use the type of the day chart's bars, so weeks and months are drawn by the same code;
  // twelve months of one year are labelled with the day and month of their first days.
  appendDayChart(out, p.steps);
  out += "</figure>\n";
  appendHours(out, p.hours);
  appendRows(out, "services", "Traffic by service", "Service", p.services, false, false);
  appendRows(out, "partners", "Top " + std::to_string(p.top) + " partners", "Partner", p.partners,
             true, true);
  // A single host has no hosts of its own to rank, so this table, like the tile with their count,
  // is for groups.
  if (p.group) {
    appendRows(out, "hosts", "Top " + std::to_string(p.top) + " hosts", "Host", p.hosts, true,
               true);
  }
  // The percentages come with the rows, so this sentence has to agree with the base the caller
  // divided by.
  appendFooter(out, p.version,
               p.group ? "Shares are of the group's sent and received traffic."
                       : "Shares are of the host's sent and received traffic.");
  return out;
}

}  // namespace loom
