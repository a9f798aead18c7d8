#pragma once
// Fields and records of an RFC 4180 file: fields separated by ",", records
// ended by CR LF, a field quoted when it holds ",", '"', CR, LF or any other
// control character, a quote inside doubled. Texts go through the UTF-8
// mapping of utf8_text.h; numbers are written as in the JSON export.

#include <string>
#include <string_view>

namespace loom {

inline constexpr std::string_view kCsvLineEnd = "\r\n";

// Appends one field (no separator).
void appendCsvField(std::string& out, std::string_view bytes);
// Appends a number as appendJsonNumber writes it; an infinity or NaN
// leaves the field empty.
void appendCsvNumber(std::string& out, double value);

}  // namespace loom
