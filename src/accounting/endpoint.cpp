#include "accounting/endpoint.h"

namespace loom {

Endpoint cutEndpoint(std::string_view text) {
  Endpoint e;
  std::string_view* pieces[] = {&e.address, &e.port, &e.interface};
  for (std::string_view* piece : pieces) {
    const std::size_t sep = text.find_first_of(":/");
    if (sep == std::string_view::npos) {
      *piece = text;
      break;
    }
    *piece = text.substr(0, sep);
    text.remove_prefix(sep + 1);
  }
  return e;
}

}  // namespace loom
