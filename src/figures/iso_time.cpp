/*
 * Reads date text at fixed positions, checks the ranges and passes the fields through mktime and
 * localtime_r, so that the offset printed is the one the local zone has at that moment.
 */
#include "figures/iso_time.h"

#include <cstdio>
#include <ctime>

#include "output/calendar.h"

namespace loom {

std::optional<std::string> isoLocalTime(std::string_view text) {
  // DD.MM.YYYY HH:MM:SS, positions fixed.
  int day, month, year, hour, minute, second;
  // The length test comes first, so that the fixed indexes after it stay inside the text.
  if (text.size() < 19 || text[2] != '.' || text[5] != '.' || text[10] != ' ' ||
      text[13] != ':' || text[16] != ':' || !digitsAt(text, 0, 2, day) ||
      !digitsAt(text, 3, 2, month) || !digitsAt(text, 6, 4, year) ||
      !digitsAt(text, 11, 2, hour) || !digitsAt(text, 14, 2, minute) ||
      !digitsAt(text, 17, 2, second)) {
    return std::nullopt;
  }
  std::string_view rest = text.substr(19);
  if (rest == " AM" || rest == " PM") {
    if (hour < 1 || hour > 12) return std::nullopt;
    // 12 AM becomes hour 0, 12 PM stays 12 and 1 PM becomes 13.
    hour = hour % 12 + (rest == " PM" ? 12 : 0);
  } else if (!rest.empty()) {
    return std::nullopt;
  }
  if (day < 1 || day > 31 || month < 1 || month > 12 || hour > 23 || minute > 59 ||
      second > 60) {
    return std::nullopt;
  }

  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;  // the zone's rules decide
  const std::time_t when = std::mktime(&local);
  if (when == static_cast<std::time_t>(-1)) return std::nullopt;
  std::tm shown{};
  if (::localtime_r(&when, &shown) == nullptr) return std::nullopt;

  const long offset = shown.tm_gmtoff;
  // The sign is printed on its own, so the minutes are split from the magnitude: -12600 seconds
  // give 210 minutes, printed as -03:30.
  const long minutes = (offset < 0 ? -offset : offset) / 60;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld",
                shown.tm_year + 1900, shown.tm_mon + 1, shown.tm_mday, shown.tm_hour,
                shown.tm_min, shown.tm_sec, offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
  return std::string(buf);
}

}  // namespace loom
