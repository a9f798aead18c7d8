// The C library's resolver and services database behind NameLookup.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <vector>

#include "figures/name_lookup.h"

namespace loom {

std::optional<std::string> SystemNameLookup::reverseLookup(std::string_view address) {
  // A text that is no IPv4 address has no host entry; no need to ask.
  std::string text(address);
  in_addr addr{};
  if (::inet_aton(text.c_str(), &addr) == 0) return std::nullopt;

  // The reentrant form, so that lookups may later run side by side.
  std::vector<char> buf(4096);
  hostent entry{};
  hostent* result = nullptr;
  int herr = 0;
  for (;;) {
    int rc = ::gethostbyaddr_r(&addr, sizeof addr, AF_INET, &entry, buf.data(), buf.size(),
                               &result, &herr);
    if (rc == ERANGE && buf.size() < (1u << 20)) {
      buf.resize(buf.size() * 2);
      continue;
    }
    if (rc != 0) return std::nullopt;
    break;
  }
  if (result == nullptr || result->h_name == nullptr || result->h_name[0] == '\0') {
    return std::nullopt;
  }
  return std::string(result->h_name);
}

std::optional<std::string> SystemNameLookup::serviceByPort(unsigned port,
                                                           const char* protocol) {
  // getservbyport answers from static storage; keep callers from
  // overwriting each other's answer.
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  servent* s = ::getservbyport(static_cast<int>(htons(static_cast<std::uint16_t>(port))),
                               protocol);
  if (s == nullptr || s->s_name == nullptr || s->s_name[0] == '\0') return std::nullopt;
  return std::string(s->s_name);
}

}  // namespace loom
