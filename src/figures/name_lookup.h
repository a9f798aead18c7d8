#pragma once
// The platform's name services, behind an interface so tests inject a fake.

#include <optional>
#include <string>
#include <string_view>

namespace loom {

class NameLookup {
 public:
  virtual ~NameLookup() = default;
  // Reverse lookup of an IPv4 address text (converted as inet_aton does).
  // The official host name, or nullopt when there is no address, no entry
  // or an empty name.
  virtual std::optional<std::string> reverseLookup(std::string_view address) = 0;
  // The services database: the official name of `port` (0..65535) for
  // `protocol` ("tcp" or "udp"), or nullopt.
  virtual std::optional<std::string> serviceByPort(unsigned port,
                                                   const char* protocol) = 0;
  // Whether reverseLookup may be called from several threads at once.
  virtual bool concurrent() const { return false; }
};

// The C library's resolver (inet_aton, gethostbyaddr) and services database
// (getservbyport).
class SystemNameLookup final : public NameLookup {
 public:
  std::optional<std::string> reverseLookup(std::string_view address) override;
  std::optional<std::string> serviceByPort(unsigned port,
                                           const char* protocol) override;
  bool concurrent() const override { return true; }
};

}  // namespace loom
