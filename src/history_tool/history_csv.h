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

namespace loom {

std::string historyCsv(const HistoryDocument& doc);

}  // namespace loom
