#pragma once
// Cutting an accounting line into its space-separated fields.

#include <array>
#include <cstddef>
#include <string_view>

namespace loom {

// Fields 0 to 16; nothing after field 16 is ever read.
inline constexpr std::size_t kFieldCount = 17;
using Fields = std::array<std::string_view, kFieldCount>;

// Field 2 is the time of the timestamp, "HH:MM:SS".
inline constexpr std::size_t kTimeField = 2;
inline constexpr std::size_t kDateField = 6;
inline constexpr std::size_t kSourceField = 10;
inline constexpr std::size_t kDestinationField = 12;
inline constexpr std::size_t kFirstBytesField = 14;
inline constexpr std::size_t kSecondBytesField = 16;

// Cuts `zeile` (a line without its "\n") at every run of spaces. Only the
// space separates: tabs, "\r" and every other byte belong to a field. A
// leading space gives an empty field 0. Fields past the end of the line are
// empty views. Returns how many fields the line had, at most kFieldCount.
std::size_t cutFields(std::string_view zeile, Fields& felder);

// Cuts `rest`, the part of a line behind its field `first` - 1, into fields
// `first` on, as cutFields cuts the whole line: spaces at the start of
// `rest` only separate. Fields before `first` (below kFieldCount) are
// left as they are. Returns the number of the line's fields, at most kFieldCount.
std::size_t cutFieldsFrom(std::string_view rest, std::size_t first, Fields& felder);

}  // namespace loom
