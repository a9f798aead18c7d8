#pragma once
// The JSON document of a period: format "loomtabulator-history", version 1.
// Numbers and texts as the exports write them.

#include <string>

#include "history_tool/history_document.h"

namespace loom {

inline constexpr int kHistoryJsonVersion = 1;

std::string historyJson(const HistoryDocument& doc);

}  // namespace loom
