#pragma once
// The system's services database read once, whole: a period of a year
// holds most of the 65536 ports, and asking getservbyport for each would
// read the database as many times (seconds). Answers as getservbyport
// does: the first entry of the port and protocol.

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "figures/name_lookup.h"

namespace loom {

class ServicesDatabase final : public NameLookup {
 public:
  // Host names are not looked up.
  std::optional<std::string> reverseLookup(std::string_view) override { return std::nullopt; }
  std::optional<std::string> serviceByPort(unsigned port, const char* protocol) override;

 private:
  void load();
  bool loaded_ = false;
  std::map<std::pair<unsigned, std::string>, std::string> names_;
};

}  // namespace loom
