#pragma once
// The site of a period: its dashboard page as index.html, a page per local
// host among the busiest entries of the address tables and among the
// groups' busiest hosts, and a page per group of HOST_GROUPS (ungrouped
// last), linked both ways. Page names are numbered, never made of a key:
// host-1.html, ... in byte order of the addresses, group-1.html, ... in the
// order of the groups.

#include <vector>

#include "net/host_groups.h"
#include "figures/name_lookup.h"
#include "history_query/host_query.h"
#include "history_tool/history_document.h"
#include "history_tool/site_directory.h"

namespace loom {

// Writes the pages into `site`, each as it is made. A local host is one
// with host detail in the period: one whose sent and received bytes are
// not both 0.
void writeHistorySite(HistoryReader& reader, const HistoryDocument& period,
                      const HostQuery& query, const HostGroups& groups, NameLookup* services,
                      SiteWriter& site);

}  // namespace loom
