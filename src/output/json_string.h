#pragma once
// JSON string literals of log texts, for every document and store that
// writes JSON.

#include <string>
#include <string_view>

namespace loom {

// A JSON string of any bytes: the UTF-8 mapping of utf8_text.h, then
// '"' and '\' escaped and control characters as \b \f \n \r \t or \u00XX.
void appendJsonString(std::string& out, std::string_view bytes);

}  // namespace loom
