#pragma once
// One accepted accounting line on its way into the traffic tables. The
// texts are views into the line being read (or into constants), so a
// record lives only as long as its line.

#include <cstdint>
#include <string_view>

namespace loom {

// Interface 0 is the router itself.
inline constexpr std::string_view kBrickInterface = "0 (BRICK)";

struct AccountingRecord {
  std::string_view SRCIP;
  std::string_view SRCIF;   // "0 (BRICK)" for the router itself
  std::string_view DESTIP;
  std::string_view DESTIF;
  std::string_view DIENST;  // service key: destination port after the port rules
  double BYTES = 0;
  std::string_view DATE;    // field 6, the line's date text
  int HOUR = -1;            // the hour of the line's timestamp; -1 when it has none
  // Set by a reader that has read the addresses already: whether each is
  // written the one usual way (canonicalQuad), and then its number, so
  // the tables need not read the texts again.
  bool quadsRead = false;
  bool srcIsQuad = false, destIsQuad = false;
  std::uint32_t srcQuad = 0, destQuad = 0;
};

}  // namespace loom
