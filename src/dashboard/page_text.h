#pragma once
// Texts of the dashboard page: log and configuration texts made safe for
// HTML, byte counts in a readable unit, and plain decimal numbers for the
// drawings.

#include <string>
#include <string_view>

namespace loom {

// Appends a text from the log or the configuration to HTML text or to an
// attribute value in double quotes. The page is UTF-8: well-formed UTF-8
// stays as it is and every other byte is taken as its Latin-1 character,
// as in the exports. & < > " ' become entities, so markup stays text, and
// control characters (C0, DEL, C1) become U+FFFD, which HTML allows where
// they are not.
void appendPageText(std::string& out, std::string_view text);

// A byte count in the largest decimal unit that leaves at least 1, with one
// decimal: 532 -> "532 B", 38700000 -> "38.7 MB", 1e15 -> "1.0 PB".
std::string readableBytes(double bytes);

// `value` with `decimals` digits after the point, whatever the locale.
void appendFixed(std::string& out, double value, int decimals);

// A percentage with two decimals as the reports print it: "12.34%".
std::string percentText(double percent);

// appendPageText into a text of its own.
std::string pageText(std::string_view text);

// One tile of the page's head: a label and its value (HTML), with an
// optional class for the value.
void appendTile(std::string& out, std::string_view label, std::string_view valueHtml,
                std::string_view cls = {});

// A bar of a table row, scaled to the largest row of its table. A row
// with traffic never draws as nothing.
void appendMeter(std::string& out, double bytes, double most);

}  // namespace loom
