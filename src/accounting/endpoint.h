#pragma once
// An endpoint field "address:port/interface" cut into its pieces.

#include <string_view>

namespace loom {

struct Endpoint {
  std::string_view address;
  std::string_view port;
  std::string_view interface;
};

// Cuts at every ":" and "/" alike into at most four pieces; the fourth
// (the whole rest) is ignored. Missing pieces are empty. Nothing checks
// that the pieces look like an address, a port or an interface.
Endpoint cutEndpoint(std::string_view text);

}  // namespace loom
