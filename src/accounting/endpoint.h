#pragma once
// An endpoint field "address:port/interface" cut into its pieces.

#include <cstdint>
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

// An endpoint cut as cutEndpoint cuts it, with the address read as a
// number on the same pass.
struct AddressedEndpoint : Endpoint {
  std::uint32_t ip = 0;  // ipToInt(address)
  bool quad = false;     // address written the one usual way (canonicalQuad)
};

AddressedEndpoint readEndpoint(std::string_view text);
// The same, for a `text` that lies inside `line`: the bytes of `line`
// around it may be loaded (and are then ignored), which lets the usual
// endpoint be read without a branch per byte.
AddressedEndpoint readEndpoint(std::string_view text, std::string_view line);

}  // namespace loom
