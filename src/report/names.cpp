/*
 * Finds display names for addresses and service keys through the context's resolver. Without a
 * resolver, or when it gives no name or an empty one, the caller gets its own text back.
 */
#include "report/names.h"

#include <cmath>

#include "config/text_value.h"
#include "run/context.h"

namespace loom {

std::string resolveName(RunContext& ctx, std::string_view address) {
  std::optional<std::string> name;
  // Every call counts, as if each went to the resolver; the cache only
  // spares the resolver the repeats.
  if (ctx.platform.names) name = ctx.nameCache.lookup(*ctx.platform.names, address);
  if (name && !name->empty()) {
    ++ctx.counters.dnszaehler;
    return std::move(*name);
  }
  ++ctx.counters.dnsmisses;
  return std::string(address);
}

unsigned servicePort(std::string_view key) {
  double whole = std::trunc(numericValue(key));
  // An infinite or NaN key becomes port 0, since the cast below needs a finite value.
  if (!std::isfinite(whole)) return 0;
  // Wraps the number into 0 to 65535: 65616 becomes 80 and -1 becomes 65535.
  double port = std::fmod(whole, 65536.0);
  if (port < 0) port += 65536.0;
  return static_cast<unsigned>(port);
}

std::string serviceName(RunContext& ctx, std::string_view key) {
  if (ctx.platform.names) {
    unsigned port = servicePort(key);
    for (const char* protocol : {"tcp", "udp"}) {
      std::optional<std::string> name = ctx.platform.names->serviceByPort(port, protocol);
      if (name && !name->empty()) return std::move(*name);
    }
  }
  return std::string(key);
}

}  // namespace loom
