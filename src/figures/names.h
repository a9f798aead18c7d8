#pragma once
// Host names for addresses and service names for ports, through the run's
// NameLookup. Every address lookup of the report goes through resolveName,
// which keeps the run log's lookup counters right.

#include <cstdint>
#include <string>
#include <string_view>

#include "figures/name_cache.h"
#include "figures/name_lookup.h"

namespace loom {

struct LookupCounters {
  std::uint64_t dnszaehler = 0;  // successful reverse lookups
  std::uint64_t dnsmisses = 0;   // failed reverse lookups
};

// Reverse lookups: the resolver (none: every lookup misses), the run's
// cache of its answers and the counters of the run log.
struct HostNames {
  NameLookup* lookup;
  NameCache& cache;
  LookupCounters& counters;
};

// The host name of an address text by reverse lookup, or the text itself
// when there is none. Adds 1 to dnszaehler on a name, else to dnsmisses.
// Every call asks the resolver: the counters count lookups, not addresses.
std::string resolveName(HostNames& names, std::string_view address);

// The port a service key stands for: its numeric value without the
// fraction, reduced modulo 65536 into 0..65535.
unsigned servicePort(std::string_view key);

// The services database's name of the port ("tcp" first, then "udp"), or
// the key itself (also without a lookup). Counts nothing.
std::string serviceName(NameLookup* names, std::string_view key);

}  // namespace loom
