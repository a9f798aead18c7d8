#pragma once
// The text report of a period: the period and its total, the traffic per
// step and per hour, the services, the top entries of the four tables with
// the bytes of the period before, and the keys over the --over limit. Each
// block is a table of aligned columns; byte counts carry "." between
// thousands and shares are percentages, as in the reports. Texts of the
// store and the configuration (keys, services, hosts, groups, the router)
// are shown with the escapes of shownText, so no log line can send a
// reader's terminal a command.

#include <string>

#include "history_tool/history_document.h"
#include "history_tool/host_document.h"

namespace loom {

std::string historyText(const HistoryDocument& doc);

// The text report of a host or a group: its sent and received bytes beside
// those of the period before, per step and per hour, its services, its
// partners and a group's busiest hosts.
std::string historyText(const HostDocument& doc);

// Every group in a line, then per group its steps and its busiest hosts.
std::string historyText(const GroupsDocument& doc);

}  // namespace loom
