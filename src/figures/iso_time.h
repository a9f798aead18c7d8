#pragma once
// The run's date text (the date command's "%d.%m.%Y %X") as an ISO 8601
// date and time with the local UTC offset.

#include <optional>
#include <string>
#include <string_view>

namespace loom {

// "24.12.1999 13:05:09" -> "1999-12-24T13:05:09+01:00" in a zone one hour
// east of UTC. The time may also carry " AM" or " PM". Nothing when the
// text has another form (a locale with another time format, a failed date
// command).
std::optional<std::string> isoLocalTime(std::string_view dateText);

}  // namespace loom
