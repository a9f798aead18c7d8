#pragma once
// The dashboard pages: the period's, from the document every output
// shares, and a host's or a group's of a site.

#include <string>

#include "dashboard/history_page.h"
#include "history_tool/history_document.h"
#include "history_tool/host_document.h"

namespace loom {

// The period's page as it stands alone; a site adds its links to it.
HistoryPage historyDashboardPage(const HistoryDocument& doc);
std::string historyDashboard(const HistoryDocument& doc);

// A host's or a group's page, without links.
HostPage hostDashboardPage(const HostDocument& doc);

}  // namespace loom
