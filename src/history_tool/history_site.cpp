#include "history_tool/history_site.h"

#include <map>
#include <set>

#include "history_tool/history_dashboard.h"
#include "history_tool/host_document.h"

namespace loom {

namespace {

constexpr const char* kIndex = "index.html";

// Links the rows whose key has a page.
void link(std::vector<HistoryPageRow>& rows, const std::map<std::string, std::string>& pages) {
  for (HistoryPageRow& r : rows) {
    if (const auto it = pages.find(r.key); it != pages.end()) r.link = it->second;
  }
}

}  // namespace

void writeHistorySite(HistoryReader& reader, const HistoryDocument& period,
                      const HostQuery& query, const HostGroups& groups, NameLookup* services,
                      SiteWriter& site) {
  const std::size_t groupCount = groups.groups().size() + 1;  // ungrouped last
  const std::vector<HostFigures> groupFigures = queryEveryGroup(reader, query, groups);

  // The hosts that may have a page, in byte order.
  std::set<std::string> candidates;
  for (std::size_t tbl = 0; tbl < 2; ++tbl) {
    for (const TopEntry& e : period.figures.tables[tbl]) candidates.insert(e.key);
  }
  for (const HostFigures& g : groupFigures) {
    for (const TopEntry& e : g.hosts) candidates.insert(e.key);
  }
  // Which of them have a page: every link is known before the first page
  // is written, and no host's figures are held meanwhile (no partner is
  // needed for this).
  HostQuery sums = query;
  sums.top = 0;
  std::vector<std::string> hosts;
  std::map<std::string, std::string> pages;  // key -> page file
  for (const std::string& key : candidates) {
    const HostFigures h = queryHost(reader, sums, key);
    if (h.sent == 0 && h.received == 0) continue;
    pages[key] = "host-" + std::to_string(hosts.size() + 1) + ".html";
    hosts.push_back(key);
  }
  const auto groupPage = [](std::size_t g) { return "group-" + std::to_string(g + 1) + ".html"; };

  HistoryPage index = historyDashboardPage(period);
  link(index.tables[0], pages);
  link(index.tables[1], pages);
  for (std::size_t g = 0; g < groupCount; ++g) {
    const HostFigures& f = groupFigures[g];
    index.groups.push_back({f.name, std::nullopt, f.sent + f.received,
                            shareOfPeriod(period, f.sent + f.received) * 100,
                            f.previousSent + f.previousReceived, groupPage(g)});
  }
  site.write({kIndex, historyPage(index)});

  // Each page written as it is made.
  for (const std::string& key : hosts) {
    const HostFigures h = queryHost(reader, query, key);
    const HostDocument doc = makeHostDocument(h, false, period.version, period.step,
                                              period.top, std::nullopt, services);
    HostPage page = hostDashboardPage(doc);
    link(page.partners, pages);
    page.links.push_back({"Router " + h.router + ", " + page.period, kIndex});
    std::vector<std::size_t> in = groups.groupsOf(h.name);
    if (in.empty()) in.push_back(groups.groups().size());
    for (std::size_t g : in) page.links.push_back({"Group " + groupFigures[g].name, groupPage(g)});
    site.write({pages.at(key), hostPage(page)});
  }
  for (std::size_t g = 0; g < groupCount; ++g) {
    const HostDocument doc = makeHostDocument(groupFigures[g], true, period.version, period.step,
                                              period.top, std::nullopt, services);
    HostPage page = hostDashboardPage(doc);
    link(page.partners, pages);
    link(page.hosts, pages);
    page.links.push_back({"Router " + groupFigures[g].router + ", " + page.period, kIndex});
    site.write({groupPage(g), hostPage(page)});
  }
}

}  // namespace loom
