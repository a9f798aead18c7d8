#pragma once
// JSON string literals of log texts, for every document and store that
// writes JSON, and the same escapes for texts shown on a terminal.

#include <string>
#include <string_view>

namespace loom {

// A JSON string of any bytes: the UTF-8 mapping of utf8_text.h, then
// '"' and '\' escaped and control characters as \b \f \n \r \t or \u00XX.
void appendJsonString(std::string& out, std::string_view bytes);

// A log text for a plain-text document read on a terminal: the escapes of
// appendJsonString without its quotes, so that no byte of the log can be a
// terminal's command: '\' as \\, the C0 controls, DEL and the C1 controls
// (U+0080 to U+009F, commands to some terminals) as \b \f \n \r \t or
// \u00XX; '"' stays as it is.
void appendShownText(std::string& out, std::string_view bytes);
std::string shownText(std::string_view bytes);

}  // namespace loom
