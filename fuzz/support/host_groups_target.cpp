// The HOST_GROUPS parser: what it accepts is well formed, written back as
// "NAME=NETWORK/LEN, ..." it parses to the same groups, and every group
// holds the addresses of its own networks.
#include <algorithm>
#include <bit>
#include <string>
#include <string_view>

#include "net/host_groups.h"
#include "net/network_filter.h"
#include "fuzz_runs.h"
#include "fuzz_targets.h"

namespace loomfuzz {

namespace {

bool sameGroups(const loom::HostGroups& a, const loom::HostGroups& b) {
  if (a.groups().size() != b.groups().size()) return false;
  for (std::size_t g = 0; g < a.groups().size(); ++g) {
    const loom::HostGroup& x = a.groups()[g];
    const loom::HostGroup& y = b.groups()[g];
    if (x.name != y.name || x.networks.size() != y.networks.size()) return false;
    for (std::size_t n = 0; n < x.networks.size(); ++n) {
      if (x.networks[n].mask != y.networks[n].mask ||
          x.networks[n].intNetz != y.networks[n].intNetz) {
        return false;
      }
    }
  }
  return true;
}

std::string addressText(std::uint32_t number) {
  return std::to_string(number >> 24) + "." + std::to_string((number >> 16) & 255) + "." +
         std::to_string((number >> 8) & 255) + "." + std::to_string(number & 255);
}

}  // namespace

int hostGroups(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxFilterInput) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const std::optional<loom::HostGroups> groups = loom::HostGroups::parse(text, &error);
  if (!groups) {
    // The message names the entry, quoted.
    LOOMFUZZ_CHECK(error.size() >= 2 && error.front() == '"');
    return 0;
  }
  LOOMFUZZ_CHECK(!groups->empty());
  std::string written;
  for (std::size_t g = 0; g < groups->groups().size(); ++g) {
    const loom::HostGroup& group = groups->groups()[g];
    LOOMFUZZ_CHECK(!group.name.empty());
    LOOMFUZZ_CHECK(group.name != loom::kUngrouped);
    LOOMFUZZ_CHECK(group.name.find_first_of(",=") == std::string::npos);
    LOOMFUZZ_CHECK(group.name.front() != ' ' && group.name.back() != ' ');
    LOOMFUZZ_CHECK(groups->find(group.name) == g);
    LOOMFUZZ_CHECK(!group.networks.empty());
    for (const loom::NetworkFilter& n : group.networks) {
      // A mask of leading ones, and no host bit in the network.
      const int bits = std::popcount(n.mask);
      LOOMFUZZ_CHECK(n.mask == (bits == 0 ? 0u : ~std::uint32_t{0} << (32 - bits)));
      LOOMFUZZ_CHECK((n.intNetz & ~n.mask) == 0);
      // The network's first and last address lie in the group.
      for (const std::uint32_t address : {n.intNetz, n.intNetz | ~n.mask}) {
        const std::vector<std::size_t> in = groups->groupsOf(addressText(address));
        LOOMFUZZ_CHECK(std::find(in.begin(), in.end(), g) != in.end());
      }
      if (!written.empty()) written += ", ";
      written += group.name + "=" + addressText(n.intNetz) + "/" + std::to_string(bits);
    }
  }
  const std::optional<loom::HostGroups> again = loom::HostGroups::parse(written, &error);
  LOOMFUZZ_CHECK(again.has_value());
  LOOMFUZZ_CHECK(sameGroups(*groups, *again));
  // A trailing comma adds no entry (to a text that has none yet).
  const std::size_t comma = text.rfind(',');
  const std::string_view tail = comma == std::string_view::npos ? text : text.substr(comma + 1);
  if (tail.find_first_not_of(" \t\r") != std::string_view::npos) {
    const std::optional<loom::HostGroups> trailing =
        loom::HostGroups::parse(std::string(text) + ",", &error);
    LOOMFUZZ_CHECK(trailing.has_value() && sameGroups(*groups, *trailing));
  }
  return 0;
}

}  // namespace loomfuzz
