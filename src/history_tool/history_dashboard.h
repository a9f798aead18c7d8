#pragma once
// The dashboard page of a period, from the document every output shares.

#include <string>

#include "history_tool/history_document.h"

namespace loom {

std::string historyDashboard(const HistoryDocument& doc);

}  // namespace loom
