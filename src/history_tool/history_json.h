#pragma once
// The JSON document of a period: format "loomtabulator-history", version 1.
// Numbers and texts as the exports write them.

#include <string>

#include "history_tool/history_document.h"
#include "history_tool/host_document.h"

namespace loom {

inline constexpr int kHistoryJsonVersion = 1;

std::string historyJson(const HistoryDocument& doc);

// The documents of a host ("loomtabulator-history-host"), a group
// ("loomtabulator-history-group") and every group
// ("loomtabulator-history-groups"), each version 1 (host_document.h).
std::string historyJson(const HostDocument& doc);
std::string historyJson(const GroupsDocument& doc);

}  // namespace loom
