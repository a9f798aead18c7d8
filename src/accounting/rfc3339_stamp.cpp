/*
 * Checks the front of a line byte by byte for an RFC 3339 timestamp and hands its parts on without
 * copying. The parts are views, the month into a static table and the others into the line itself,
 * so a stamp is usable only while the line's bytes stay in place. From one stamp the twin is made
 * either as joined text or as separate fields.
 */
#include "accounting/rfc3339_stamp.h"

namespace loom {

namespace {

constexpr std::string_view kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A character below '0' wraps to a large unsigned value, so one comparison tests both ends.
bool isDigit(char c) { return static_cast<unsigned char>(c - '0') <= 9; }

// Whether the two bytes at `p` are digits whose number lies in [low, high].
bool twoDigitsIn(const char* p, int low, int high) {
  if (!isDigit(p[0]) || !isDigit(p[1])) return false;
  const int value = (p[0] - '0') * 10 + (p[1] - '0');
  return value >= low && value <= high;
}

}  // namespace

std::optional<Rfc3339Stamp> readRfc3339Stamp(std::string_view zeile) {
  // "YYYY-MM-DDTHH:MM:SS" and the shortest zone, "Z".
  constexpr std::size_t kShortest = 20;
  // The fixed offsets below, up to p[19], rely on this length.
  if (zeile.size() < kShortest) return std::nullopt;
  const char* p = zeile.data();
  const bool dateAndTime =
      isDigit(p[0]) && isDigit(p[1]) && isDigit(p[2]) && isDigit(p[3]) && p[4] == '-' &&
      twoDigitsIn(p + 5, 1, 12) && p[7] == '-' && twoDigitsIn(p + 8, 1, 31) &&
      (p[10] == 'T' || p[10] == 't') && twoDigitsIn(p + 11, 0, 23) && p[13] == ':' &&
      twoDigitsIn(p + 14, 0, 59) && p[16] == ':' && twoDigitsIn(p + 17, 0, 60);
  if (!dateAndTime) return std::nullopt;

  const std::size_t size = zeile.size();
  std::size_t i = 19;
  if (p[i] == '.') {
    const std::size_t digits = ++i;
    while (i < size && isDigit(p[i])) ++i;
    // Refuses a "." without digits, and digits that run to the end, since p[i] is read next.
    if (i == digits || i == size) return std::nullopt;
  }
  if (p[i] == 'Z' || p[i] == 'z') {
    i += 1;
  } else if ((p[i] == '+' || p[i] == '-') && size - i >= 6 && twoDigitsIn(p + i + 1, 0, 23) &&
             p[i + 3] == ':' && twoDigitsIn(p + i + 4, 0, 59)) {
    i += 6;
  } else {
    return std::nullopt;
  }
  // With ".5+01:00" behind the seconds, i goes from 19 to 21 and then to 27, which must be the
  // space or the end.
  if (i < size && p[i] != ' ') return std::nullopt;

  Rfc3339Stamp stamp;
  stamp.month = kMonthNames[(p[5] - '0') * 10 + (p[6] - '0') - 1];
  stamp.day = p[8] == '0' ? zeile.substr(9, 1) : zeile.substr(8, 2);
  stamp.time = zeile.substr(11, 8);
  stamp.rest = zeile.substr(i);
  return stamp;
}

std::string_view traditionalLine(const Rfc3339Stamp& stamp, std::string& twin) {
  twin.assign(stamp.month);
  twin.append(stamp.day.size() == 1 ? "  " : " ").append(stamp.day);
  twin.append(" ").append(stamp.time).append(stamp.rest);
  return twin;
}

void cutTraditionalFields(const Rfc3339Stamp& stamp, Fields& felder) {
  felder[0] = stamp.month;
  felder[1] = stamp.day;
  felder[2] = stamp.time;
  cutFieldsFrom(stamp.rest, 3, felder);
}

}  // namespace loom
