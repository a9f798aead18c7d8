#include "accounting/endpoint.h"

#include "accounting/address_text.h"

namespace loom {

namespace {

bool isSeparator(char c) { return c == ':' || c == '/'; }

// The port and interface pieces of `rest`, the text after the address.
void cutPortAndInterface(std::string_view rest, Endpoint& e) {
  std::string_view* pieces[] = {&e.port, &e.interface};
  for (std::string_view* piece : pieces) {
    // A plain loop: find_first_of would call memchr once per byte.
    std::size_t sep = 0;
    while (sep < rest.size() && !isSeparator(rest[sep])) ++sep;
    if (sep == rest.size()) {
      *piece = rest;
      return;
    }
    *piece = rest.substr(0, sep);
    rest.remove_prefix(sep + 1);
  }
}

}  // namespace

Endpoint cutEndpoint(std::string_view text) {
  Endpoint e;
  std::size_t sep = 0;
  while (sep < text.size() && !isSeparator(text[sep])) ++sep;
  e.address = text.substr(0, sep);
  if (sep < text.size()) cutPortAndInterface(text.substr(sep + 1), e);
  return e;
}

// Nearly every address is four groups of one to three digits: their value
// is read while the address's end is looked for, and only other addresses
// take the general conversion.
AddressedEndpoint readEndpoint(std::string_view text) {
  AddressedEndpoint e;
  const char* p = text.data();
  const std::size_t n = text.size();
  std::size_t i = 0;
  std::uint32_t v = 0;
  bool plain = true;      // as ipToInt's fast path reads it
  bool canonical = true;  // as canonicalQuad reads it
  for (int group = 0; group < 4; ++group) {
    if (group > 0) {
      if (i == n || p[i] != '.') {
        plain = false;
        break;
      }
      ++i;
    }
    const std::size_t start = i;
    unsigned g = 0;
    while (i < n && i - start < 3 && p[i] >= '0' && p[i] <= '9') {
      g = g * 10 + unsigned(p[i++] - '0');
    }
    if (i == start) {
      plain = false;
      break;
    }
    canonical = canonical && g <= 255 && !(i - start > 1 && p[start] == '0');
    v = (v << 8) | (g & 255u);
  }
  // Digits and dots so far: the address ends at the first separator.
  std::size_t end = i;
  while (end < n && !isSeparator(p[end])) ++end;
  plain = plain && end == i;
  e.address = text.substr(0, end);
  e.ip = plain ? v : ipToInt(e.address);
  e.quad = plain && canonical;
  if (end < n) cutPortAndInterface(text.substr(end + 1), e);
  return e;
}

}  // namespace loom
