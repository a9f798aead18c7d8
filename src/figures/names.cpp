/*
 * Turns addresses and service keys into names and falls back on the given text when no name is
 * found.
 */
#include "figures/names.h"

#include <cmath>

#include "config/text_value.h"

namespace loom {

std::string resolveName(HostNames& names, std::string_view address) {
  std::optional<std::string> name;
  // Every call counts, as if each went to the resolver; the cache only
  // spares the resolver the repeats.
  if (names.lookup) name = names.cache.lookup(*names.lookup, address);
  if (name && !name->empty()) {
    ++names.counters.dnszaehler;
    return std::move(*name);
  }
  ++names.counters.dnsmisses;
  return std::string(address);
}

unsigned servicePort(std::string_view key) {
  double whole = std::trunc(numericValue(key));
  // An infinity or NaN has no remainder to convert, so it gives port 0.
  if (!std::isfinite(whole)) return 0;
  // Reduced as a double, since the value may exceed an unsigned: 65616 gives 80, and -1 ends as
  // 65535.
  double port = std::fmod(whole, 65536.0);
  if (port < 0) port += 65536.0;
  return static_cast<unsigned>(port);
}

std::string serviceName(NameLookup* names, std::string_view key) {
  if (names) {
    unsigned port = servicePort(key);
    for (const char* protocol : {"tcp", "udp"}) {
      std::optional<std::string> name = names->serviceByPort(port, protocol);
      if (name && !name->empty()) return std::move(*name);
    }
  }
  return std::string(key);
}

}  // namespace loom
