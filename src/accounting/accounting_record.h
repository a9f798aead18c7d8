#pragma once
// One accepted accounting line on its way into the traffic tables. The
// texts are views into the line being read (or into constants), so a
// record lives only as long as its line.

#include <string_view>

namespace loom {

struct AccountingRecord {
  std::string_view SRCIP;
  std::string_view SRCIF;   // "0 (BRICK)" for the router itself
  std::string_view DESTIP;
  std::string_view DESTIF;
  std::string_view DIENST;  // service key: destination port after the port rules
  double BYTES = 0;
  std::string_view DATE;    // field 6, the line's date text
};

}  // namespace loom
