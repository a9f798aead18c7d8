#include "history_tool/history_dashboard.h"

#include <algorithm>
#include <cstdio>

#include "dashboard/history_page.h"
#include "figures/figures.h"
#include "figures/format.h"
#include "history_query/iso_day.h"

namespace loom {

namespace {

// The day chart's date form.
std::string dottedDay(long day) {
  const CivilDay d = civilDayOf(day);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", d.day, d.month, d.year);
  return buf;
}

std::string period(const DayRange& r) { return isoDay(r.first) + " to " + isoDay(r.last); }

// The busiest `top` services as the text report lists them, the rest as
// one row; shares of `total`.
std::vector<HistoryPageRow> serviceRows(const std::vector<NamedService>& services,
                                        std::size_t top, double total) {
  std::vector<HistoryPageRow> rows;
  const std::size_t shown = std::min(top, services.size());
  for (std::size_t i = 0; i < shown; ++i) {
    const NamedService& s = services[i];
    rows.push_back({std::string(s.key), s.name, s.bytes, s.share * 100, std::nullopt, {}});
  }
  if (shown < services.size()) {
    double rest = 0;
    for (std::size_t i = shown; i < services.size(); ++i) rest += services[i].bytes;
    rows.push_back({std::to_string(services.size() - shown) + " other services", std::nullopt,
                    rest, shareOf(rest, total) * 100, std::nullopt, {}});
  }
  return rows;
}

}  // namespace

std::string historyDashboard(const HistoryDocument& doc) {
  return historyPage(historyDashboardPage(doc));
}

HistoryPage historyDashboardPage(const HistoryDocument& doc) {
  const PeriodFigures& f = doc.figures;
  HistoryPage p;
  p.version = doc.version;
  p.router = f.router;
  p.period = period(f.range);
  p.previousPeriod = period(f.previous);
  p.storedDays = f.storedDays;
  p.totalBytes = f.totalBytes;
  for (const StepBytes& d : f.days) p.days.push_back({dottedDay(d.days.first), d.bytes});
  p.hours = f.hours;
  p.services = serviceRows(doc.services, doc.top, f.totalBytes);
  for (std::size_t tbl = 0; tbl < kHistoryTables; ++tbl) {
    for (const TopEntry& e : f.tables[tbl]) {
      p.tables[tbl].push_back(
          {e.key, std::nullopt, e.bytes, shareOfPeriod(doc, e.bytes) * 100, e.previousBytes, {}});
    }
  }
  p.top = doc.top;
  p.prefix = f.prefix;
  p.overLimit = doc.overLimit;
  for (const KeyTotal& k : f.over) {
    p.over.push_back(
        {k.key, std::nullopt, k.bytes, shareOfPeriod(doc, k.bytes) * 100, std::nullopt, {}});
  }
  return p;
}

HostPage hostDashboardPage(const HostDocument& doc) {
  const HostFigures& f = doc.figures;
  HostPage p;
  p.version = doc.version;
  p.router = f.router;
  p.name = f.name;
  p.group = doc.group;
  p.period = period(f.range);
  p.previousPeriod = period(f.previous);
  p.detailDays = f.detailDays;
  p.daysWithoutDetail = f.daysWithoutDetail;
  p.sent = f.sent;
  p.received = f.received;
  p.previousSent = f.previousSent;
  p.previousReceived = f.previousReceived;
  p.step = std::string(stepName(doc.step));
  for (const SentReceived& s : f.steps) {
    p.steps.push_back({dottedDay(s.days.first), s.sent + s.received});
  }
  p.hours = f.hours;
  p.services = serviceRows(doc.services, doc.top, f.sent + f.received);
  for (const TopEntry& e : f.partners) {
    p.partners.push_back(
        {e.key, std::nullopt, e.bytes, shareOfTotal(f, e.bytes) * 100, e.previousBytes, {}});
  }
  if (f.otherPartners != 0) {
    p.partners.push_back({"other partners", std::nullopt, f.otherPartners,
                          shareOfTotal(f, f.otherPartners) * 100, std::nullopt, {}});
  }
  for (const TopEntry& e : f.hosts) {
    p.hosts.push_back(
        {e.key, std::nullopt, e.bytes, shareOfTotal(f, e.bytes) * 100, e.previousBytes, {}});
  }
  p.hostCount = f.hostCount;
  p.top = doc.top;
  return p;
}

}  // namespace loom
