#pragma once
// The runs table keeps its lists (log names, days replaced) as JSON arrays
// of strings, so that a reader splits them with any JSON parser.

#include <string>
#include <vector>

namespace loom {

// ["a","b"]; [] when empty. Each text goes through appendJsonString
// (output/json_string.h), the exports' mapping, so the result is valid
// UTF-8 JSON whatever bytes the texts hold.
std::string jsonStringArray(const std::vector<std::string>& texts);

}  // namespace loom
