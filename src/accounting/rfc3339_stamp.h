#pragma once
// Today's syslog daemons begin a line with one RFC 3339 timestamp,
// "2025-01-15T10:42:07.123456+01:00 gw1 ACCT: INET: ...", where a
// traditional daemon writes three fields, "Jan 15 10:42:07 gw1 ACCT: ...".
// Such a line is read as its traditional twin: the router name is searched
// in the twin's text and the fields are the twin's fields, so the date,
// the endpoints and the byte counts keep their field numbers.

#include <optional>
#include <string>
#include <string_view>

#include "accounting/field_cutter.h"

namespace loom {

// The RFC 3339 timestamp that forms the first field of a line: the date
// "YYYY-MM-DD", "T" or "t", the time "HH:MM:SS", an optional fraction ("."
// and digits), then "Z", "z" or an offset "+HH:MM" or "-HH:MM", and then a
// space or the end of the line. Month 01 to 12, day 01 to 31, hour 00 to
// 23, minute 00 to 59, second 00 to 60 (a leap second). A space between
// date and time, which RFC 3339 also allows, is not taken: it would split
// the timestamp into two fields. A first field that only looks like a
// timestamp ("2025-01-15", "2025-13-01T10:42:07Z") is none: its line is
// read as it stands.
struct Rfc3339Stamp {
  std::string_view month;  // "Jan" to "Dec"
  std::string_view day;    // without a leading zero: "5", "15"
  std::string_view time;   // "HH:MM:SS" as written; year, fraction and offset are dropped
  std::string_view rest;   // the line behind the timestamp, from its space on
};

std::optional<Rfc3339Stamp> readRfc3339Stamp(std::string_view zeile);

// The timestamp at the start of `zeile`, if it has one. Shaped for the
// usual line: a traditional timestamp begins with a letter, so one byte
// decides.
inline std::optional<Rfc3339Stamp> leadingRfc3339Stamp(std::string_view zeile) {
  if (zeile.empty() || static_cast<unsigned char>(zeile.front() - '0') > 9) return std::nullopt;
  return readRfc3339Stamp(zeile);
}

// The twin's text: "Mmm dd hh:mm:ss", a one-digit day padded with a space
// ("Jan  5") as traditional daemons write it, then `rest`. Built in `twin`,
// whose storage serves from line to line.
std::string_view traditionalLine(const Rfc3339Stamp& stamp, std::string& twin);

// The twin's fields: 0 to 2 the month, the day and the time, 3 on cut from
// `rest`.
void cutTraditionalFields(const Rfc3339Stamp& stamp, Fields& felder);

}  // namespace loom
