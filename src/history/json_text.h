#pragma once
// The runs table keeps its lists (log names, days replaced) as JSON arrays
// of strings, so that a reader splits them with any JSON parser.

#include <string>
#include <string_view>
#include <vector>

namespace loom {

// Appends `text` as a JSON string literal, quotes included. Log texts are
// bytes in no declared encoding: each well-formed UTF-8 sequence is kept
// and every other byte taken as the Latin-1 character of its value (the
// mapping of the exports), so the result is always valid UTF-8 JSON.
void appendJsonText(std::string& out, std::string_view text);

// ["a","b"]; [] when empty.
std::string jsonStringArray(const std::vector<std::string>& texts);

}  // namespace loom
