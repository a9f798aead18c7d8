#pragma once
// The CSV file of a period (RFC 4180, CR LF): one table whose last column
// tells the rows apart, as in the exports:
//   table,key,name,bytes,share,previous_bytes,row
// period rows (table "period", key the step's first day), hour rows (table
// "hour", key 0 to 23), service rows (table "service"), entry rows (table
// the traffic table, with previous_bytes) and, with --over, over rows
// (table "source_address").

#include <string>

#include "history_tool/history_document.h"
#include "history_tool/host_document.h"

namespace loom {

std::string historyCsv(const HistoryDocument& doc);

// The CSV file of a host, a group or every group, one table:
//   subject,key,name,sent_bytes,received_bytes,bytes,share,previous_bytes,row
// subject is the host's address or the group's name; the rows: total and
// previous_total (sent, received, bytes; total with previous_bytes),
// period (key the step's first day), hour (key 0 to 23), service, partner
// and other_partners, host (a group's busiest hosts) and, with --over,
// over. Shares are of the subject's sent and received bytes. Every group
// has its total, previous_total, period and host rows.
std::string historyCsv(const HostDocument& doc);
std::string historyCsv(const GroupsDocument& doc);

}  // namespace loom
