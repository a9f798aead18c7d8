#include "accounting/endpoint.h"

namespace loom {

Endpoint cutEndpoint(std::string_view text) {
  Endpoint e;
  std::string_view* pieces[] = {&e.address, &e.port, &e.interface};
  for (std::string_view* piece : pieces) {
    // A plain loop: find_first_of would call memchr once per byte.
    std::size_t sep = 0;
    while (sep < text.size() && text[sep] != ':' && text[sep] != '/') ++sep;
    if (sep == text.size()) {
      *piece = text;
      break;
    }
    *piece = text.substr(0, sep);
    text.remove_prefix(sep + 1);
  }
  return e;
}

}  // namespace loom
