/*
 * Reads the system's services database on the first lookup only, then answers from a map keyed by
 * port and protocol.
 */
#include "history_tool/services_database.h"

#include <arpa/inet.h>
#include <netdb.h>

namespace loom {

void ServicesDatabase::load() {
  loaded_ = true;
  ::setservent(0);
  while (const servent* s = ::getservent()) {
    if (s->s_name == nullptr || s->s_proto == nullptr) continue;
    // s_port is in network byte order: on a little-endian machine port 80 reads 20480 before
    // ntohs.
    const unsigned port = ntohs(static_cast<std::uint16_t>(s->s_port));
    names_.try_emplace({port, s->s_proto}, s->s_name);  // the first one wins
  }
  ::endservent();
}

std::optional<std::string> ServicesDatabase::serviceByPort(unsigned port, const char* protocol) {
  if (!loaded_) load();
  const auto it = names_.find({port, protocol});
  if (it == names_.end()) return std::nullopt;
  return it->second;
}

}  // namespace loom
