#pragma once
// Texts stored bounded (history_rules.h: keys, services, hosts, partners
// longer than kLongestKey) shown by the full text that long_keys keeps.

#include <string>
#include <vector>

#include "history_query/history_reader.h"

namespace loom {

// Replaces each bounded text by its full one; others are left alone, and
// so is a bounded text whose full one the database lacks.
void showFullTexts(HistoryReader& reader, std::vector<std::string*> texts);

}  // namespace loom
