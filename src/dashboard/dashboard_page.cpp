/*
 * Turns the figures of one run into a complete HTML page held in a single string. dashboardPage
 * writes the document's frame and calls the append helpers in reading order; each adds a closed
 * piece of markup to the same `out`. The table helpers go over their rows twice, first for the
 * largest value and then to write the rows with bars measured against it. Texts that come with the
 * run pass through pageText or appendPageText, while fixed words and formatted figures are
 * appended as they are. Class names in the markup have to match the selectors in kStyle.
 */
#include "dashboard/dashboard_page.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "dashboard/day_chart.h"
#include "figures/format.h"
#include "dashboard/page_text.h"

namespace loom {

namespace {

// Colours come from custom properties, so the dark scheme and print only
// swap the palette. Every figure is also text, so nothing depends on them.
constexpr std::string_view kStyle = R"(:root{--bg:#fff;--fg:#1b1f24;--muted:#59616c;--line:#d5dae1;--tile:#f3f5f8;--bar:#2f6fb3;--misc:#8a94a3}
@media (prefers-color-scheme:dark){:root{--bg:#15181c;--fg:#e6e9ee;--muted:#9ba5b2;--line:#353b44;--tile:#1e2228;--bar:#6ba8e9;--misc:#7e8896}}
*{box-sizing:border-box}
body{margin:0 auto;max-width:76rem;padding:1rem;background:var(--bg);color:var(--fg);font:15px/1.4 system-ui,-apple-system,"Segoe UI",Roboto,"DejaVu Sans",sans-serif}
h1{font-size:1.45rem;margin:0}
.sub,.note,.empty,footer{color:var(--muted)}
.sub{margin:.2rem 0 1rem;overflow-wrap:anywhere}
.tiles{display:grid;grid-template-columns:repeat(auto-fit,minmax(8.5rem,1fr));gap:.7rem;margin:0 0 1.5rem}
.tile{background:var(--tile);border:1px solid var(--line);border-radius:.5rem;padding:.55rem .8rem}
.tile dt{color:var(--muted);font-size:.78rem;text-transform:uppercase;letter-spacing:.04em}
.tile dd{margin:0;font-size:1.3rem;font-weight:600;overflow-wrap:break-word}
.tile dd.small{font-size:1rem}
.tile .exact{display:block;font-size:.8rem;font-weight:400;color:var(--muted)}
abbr{text-decoration:none;border-bottom:1px dotted var(--muted)}
.charts{display:grid;grid-template-columns:repeat(auto-fit,minmax(min(100%,32rem),1fr));gap:1.6rem 2rem}
figure{margin:0;min-width:0;break-inside:avoid}
.wide{grid-column:1/-1}
figcaption{font-weight:600;font-size:1.08rem;margin:0 0 .4rem}
.note,.empty{font-size:.85rem;margin:.3rem 0 0}
.scroll{overflow-x:auto}
svg.days{display:block;width:100%;height:auto}
svg text{fill:var(--fg);font-size:11px}
.axis{stroke:var(--muted)}
.bar{fill:var(--bar)}
.misc .bar{fill:var(--misc)}
table{border-collapse:collapse;width:100%}
th,td{padding:.28rem .4rem;border-bottom:1px solid var(--line);vertical-align:top}
th{text-align:left;color:var(--muted);font-size:.78rem;font-weight:600}
.num{text-align:right;white-space:nowrap;font-variant-numeric:tabular-nums}
td.name{width:100%;overflow-wrap:anywhere}
.key,.more{color:var(--muted);font-size:.85em}
svg.meter{display:block;width:100%;height:.55rem;margin-top:.2rem}
tfoot td{font-weight:600;border-bottom:0}
footer{margin-top:2rem;font-size:.82rem}
@media (max-width:40rem){body{padding:.6rem;font-size:14px}.tile dd{font-size:1.1rem}th,td{padding:.25rem .25rem}}
@media print{:root{--bg:#fff;--fg:#000;--muted:#444;--line:#bbb;--tile:#fff;--bar:#555;--misc:#999}
body{max-width:none;padding:0;font-size:10pt}
*{-webkit-print-color-adjust:exact;print-color-adjust:exact}
.scroll{overflow:visible}
svg.days{min-width:0!important;max-width:100%!important}
.tile,tr{break-inside:avoid}}
)";

// Fixed words of one top-ten table. The id is written twice more with "-caption" behind it, once
// as the caption's own id and once in the table's aria-labelledby, so it must be unique on the
// page.
struct TableWords {
  std::string_view id;       // of the page's element
  std::string_view caption;  // the report's heading without its ":"
  std::string_view column;
};

// The order matters: appendTopTen takes the number of a chart's kind as the index, so row 0
// belongs to the kind numbered 0 and a new kind needs a row at its own position.
constexpr std::array<TableWords, 4> kTables = {{
    {"top-source-address", "Top-Ten traffic by source address", "Source address"},
    {"top-destination-address", "Top-Ten traffic by destination address", "Destination address"},
    {"top-source-interface", "Top-Ten traffic by source interface", "Source interface"},
    {"top-destination-interface", "Top-Ten traffic by destination interface",
     "Destination interface"},
}};

std::string exactBytes(double bytes) { return formatByteCount(bytes) + " Bytes"; }

// appendTile receives its value as markup, as the tags of the total show, so the router, the date
// and the creation time are passed through pageText first. A missing router or date is put into
// words instead of leaving the tile blank.
void appendTiles(std::string& out, const RunFigures& run) {
  out += "<dl class=\"tiles\">\n";
  appendTile(out, "Router", run.router ? pageText(*run.router) : "all routers");
  appendTile(out, "Period", run.date ? pageText(*run.date) : "all dates");
  // The exact count on hover and, for print and touch screens, below.
  const std::string exact = exactBytes(run.totalBytes);
  appendTile(out, "Total traffic",
             "<abbr title=\"" + exact + "\">" + readableBytes(run.totalBytes) +
                 "</abbr><span class=\"exact\">" + exact + "</span>");
  // The record counts are integers but share the byte formatter, which is fed a double; whole
  // numbers up to 2^53 survive that cast exactly.
  const auto count = [](std::uint64_t n) { return formatByteCount(static_cast<double>(n)); };
  appendTile(out, "Records analyzed", count(run.records.analyzed));
  appendTile(out, "Records matched", count(run.records.matched));
  appendTile(out, "Records dropped", count(run.records.dropped));
  appendTile(out, "Created", pageText(run.created), "small");
  out += "</dl>\n";
}

// The figures of a row after its name cell: bytes and share.
void appendFigures(std::string& out, double bytes, double percent) {
  out += "<td class=\"num\">";
  out += formatByteCount(bytes);
  out += "</td><td class=\"num\">";
  out += percentText(percent);
  out += "</td>";
}

// The figure and its caption are written even for a run without days, because appendDayChart then
// puts a sentence in place of the drawing.
void appendDays(std::string& out, const DashboardFigures& f) {
  out += "<figure class=\"wide\" id=\"days\"><figcaption>Traffic per day</figcaption>\n";
  appendDayChart(out, f.days);
  out += "</figure>\n";
}

// The TOTAL row takes the run's total rather than a sum of the rows above it, so it stands even
// when there are no services.
void appendServices(std::string& out, const DashboardFigures& f) {
  const RunFigures& run = f.run;
  // The bars compare services with each other, the Share column with the total. With rows of 600,
  // 300 and 100 bytes `most` is 600, so the second bar is measured as 300 of 600 although its
  // share of the 1000 is 30%.
  double most = 0;
  for (const ServiceLine& s : f.services) most = std::max(most, s.bytes);
  out += "<figure id=\"services\"><figcaption id=\"services-caption\">Traffic by "
         "service</figcaption>\n<table aria-labelledby=\"services-caption\">\n"
         "<thead><tr><th>Service</th><th class=\"num\">Bytes</th><th "
         "class=\"num\">Share</th></tr></thead>\n<tbody>\n";
  for (const ServiceLine& s : f.services) {
    out += s.misc ? "<tr class=\"misc\">" : "<tr>";
    out += "<td class=\"name\">";
    appendPageText(out, s.label);
    appendMeter(out, s.bytes, most);
    out += "</td>";
    appendFigures(out, s.bytes, s.percent);
    out += "</tr>\n";
  }
  if (f.services.empty()) out += "<tr><td colspan=\"3\" class=\"empty\">No traffic</td></tr>\n";
  out += "</tbody>\n<tfoot><tr><td>TOTAL</td>";
  appendFigures(out, run.totalBytes, 100);  // as the report's TOTAL line, also for 0 bytes
  out += "</tr></tfoot>\n</table>\n<p class=\"note\">Services with less than ";
  out += textForm(run.servicesWatermark);
  out += "% of the total are summed as MISC.</p>\n</figure>\n";
}

// The groups of HOST_GROUPS, with the bytes their hosts sent and received;
// a host of several groups counts in each, so the rows need not add up to
// the total.
void appendGroups(std::string& out, const RunFigures& run) {
  // A group's bar stands for both directions together: 300 sent and 100 received count as 400, and
  // the largest such sum sets the scale. The two columns still show the directions apart.
  double most = 0;
  for (const GroupFigure& g : run.groups) most = std::max(most, g.sent + g.received);
  out += "<figure id=\"groups\"><figcaption id=\"groups-caption\">Traffic by host "
         "group</figcaption>\n<table aria-labelledby=\"groups-caption\">\n"
         "<thead><tr><th>Group</th><th class=\"num\">Sent</th><th "
         "class=\"num\">Received</th></tr></thead>\n<tbody>\n";
  for (const GroupFigure& g : run.groups) {
    out += g.name == kUngrouped ? "<tr class=\"misc\">" : "<tr>";
    out += "<td class=\"name\">";
    appendPageText(out, g.name);
    appendMeter(out, g.sent + g.received, most);
    out += "</td><td class=\"num\">";
    out += formatByteCount(g.sent);
    out += "</td><td class=\"num\">";
    out += formatByteCount(g.received);
    out += "</td></tr>\n";
  }
  out += "</tbody>\n</table>\n<p class=\"note\">Bytes of the local hosts in each group of "
         "HOST_GROUPS; a host in several groups counts in each.</p>\n</figure>\n";
}

// Writes one entry by three cases: neither key nor name, key alone, or name followed by the key in
// muted type. The first has to be tested before the second, which would otherwise write an empty
// text and leave the reader with a blank entry.
void appendName(std::string& out, const ShownName& n) {
  if (n.key.empty() && !n.name) {
    out += "<i class=\"key\">(empty)</i>";
    return;
  }
  if (!n.name) {
    appendPageText(out, n.key);
    return;
  }
  appendPageText(out, *n.name);
  out += " <span class=\"key\">";
  appendPageText(out, n.key);
  out += "</span>";
}

void appendTopTen(std::string& out, const TopTenChart& chart) {
  const TableWords& words = kTables[static_cast<std::size_t>(chart.kind)];
  double most = 0;
  for (const TopTenBar& p : chart.places) most = std::max(most, p.bytes);
  out += "<figure id=\"";
  out += words.id;
  out += "\"><figcaption id=\"";
  out += words.id;
  out += "-caption\">";
  out += words.caption;
  out += "</figcaption>\n<table aria-labelledby=\"";
  out += words.id;
  out += "-caption\">\n<thead><tr><th class=\"num\">#</th><th>";
  out += words.column;
  out += "</th><th class=\"num\">Bytes</th><th class=\"num\">Share</th></tr></thead>\n<tbody>\n";
  for (const TopTenBar& p : chart.places) {
    out += "<tr><td class=\"num\">";
    out += std::to_string(p.place);
    out += ".</td><td class=\"name\">";
    // Two bare keys A and B with moreNames 3 come out as "A, B and 3 more"; with moreNames 0 the
    // list simply ends.
    for (std::size_t i = 0; i < p.names.size(); ++i) {
      if (i > 0) out += ", ";
      appendName(out, p.names[i]);
    }
    if (p.moreNames > 0) {
      out += " <span class=\"more\">and ";
      out += std::to_string(p.moreNames);
      out += " more</span>";
    }
    appendMeter(out, p.bytes, most);
    out += "</td>";
    appendFigures(out, p.bytes, p.percent);
    out += "</tr>\n";
  }
  if (chart.places.empty()) out += "<tr><td colspan=\"4\" class=\"empty\">No traffic</td></tr>\n";
  out += "</tbody>\n</table>\n</figure>\n";
}

}  // namespace

// The view points at a constant that lives as long as the program, so a caller may keep it without
// copying.
std::string_view dashboardStyle() { return kStyle; }

std::string dashboardPage(const DashboardFigures& f) {
  const RunFigures& run = f.run;
  std::string out;
  out.reserve(32 * 1024);
  out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         "<meta name=\"color-scheme\" content=\"light dark\">\n"
         "<meta name=\"generator\" content=\"LOOMtabulator ";
  appendPageText(out, run.version);
  out += "\">\n<title>LOOMtabulator traffic dashboard";
  if (run.router) {
    out += " for system ";
    appendPageText(out, *run.router);
  }
  if (run.date) {
    out += " for ";
    appendPageText(out, *run.date);
  }
  out += "</title>\n<style>\n";
  // Copied without escaping, since HTML does not decode entities inside a style element and an
  // escaped quote, as around a font name, would break the rule.
  out += kStyle;
  out += "</style>\n</head>\n<body>\n<header>\n<h1>LOOMtabulator traffic dashboard</h1>\n"
         "<p class=\"sub\">";
  out += run.logs.size() == 1 ? "Log file: " : "Log files: ";
  for (std::size_t i = 0; i < run.logs.size(); ++i) {
    if (i > 0) out += ", ";
    appendPageText(out, run.logs[i]);
  }
  out += "</p>\n</header>\n<main>\n";
  appendTiles(out, run);
  out += "<div class=\"charts\">\n";
  appendDays(out, f);
  appendServices(out, f);
  // appendGroups has no row for an empty table, so it is called just when there are groups.
  if (!run.groups.empty()) appendGroups(out, run);
  // Charts appear in the order of f.tables; their words are chosen by kind, so reordering the list
  // cannot give a chart the wrong caption.
  for (const TopTenChart& chart : f.tables) appendTopTen(out, chart);
  out += "</div>\n</main>\n<footer>Written by LOOMtabulator ";
  appendPageText(out, run.version);
  out += " with the figures of its reports. Shares are of the total traffic; bars are "
         "scaled to the largest of their chart.</footer>\n</body>\n</html>\n";
  return out;
}

}  // namespace loom
