/*
 * Turns the HOST_GROUPS text into named lists of networks and tells which groups hold an address.
 * parse cuts the text at commas, checks each NAME=NETWORK entry, and uses find to gather networks
 * under a name seen before. readHostGroups wraps it for a run: an unset value gives no groups, a
 * malformed one is reported and thrown. Groups are known by their position in the list.
 */
#include "net/host_groups.h"

#include "net/address_text.h"
#include "output/fatal.h"

namespace loom {

namespace {

constexpr const char* kBadGroups = "Error: Incorrect syntax/value for HOST_GROUPS. Exiting.\n";

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::vector<std::size_t> HostGroups::groupsOf(std::string_view address) const {
  std::vector<std::size_t> in;
  const std::uint32_t number = ipToInt(address);
  for (std::size_t g = 0; g < groups_.size(); ++g) {
    for (const NetworkFilter& n : groups_[g].networks) {
      if (networkContains(n, number)) {
        in.push_back(g);
        // One matching network is enough: leaving here lists a group once even when several of its
        // networks overlap on the address.
        break;
      }
    }
  }
  return in;
}

std::optional<std::size_t> HostGroups::find(std::string_view name) const {
  for (std::size_t g = 0; g < groups_.size(); ++g) {
    if (groups_[g].name == name) return g;
  }
  return std::nullopt;
}

std::optional<HostGroups> HostGroups::parse(std::string_view text, std::string* error) {
  DotMaskBits masks;
  buildDotMaskBits(masks);
  HostGroups result;
  auto fail = [error](std::string_view entry, const std::string& why) {
    if (error != nullptr) *error = "\"" + std::string(entry) + "\": " + why;
    return std::nullopt;
  };
  while (true) {
    const std::size_t comma = text.find(',');
    const std::string_view entry = trimmed(text.substr(0, comma));
    const bool last = comma == std::string_view::npos;
    if (!last) text.remove_prefix(comma + 1);
    // An empty entry at the end (a trailing comma) is no entry.
    if (entry.empty() && last && !result.groups_.empty()) break;
    const std::size_t eq = entry.find('=');
    if (eq == std::string_view::npos) return fail(entry, "not NAME=NETWORK");
    const std::string_view name = trimmed(entry.substr(0, eq));
    const std::string_view network = trimmed(entry.substr(eq + 1));
    if (name.empty()) return fail(entry, "the group has no name");
    if (name == kUngrouped) return fail(entry, "\"ungrouped\" names the addresses in no group");
    const std::optional<NetworkFilter> filter = parseNetworkFilter(network, masks);
    if (!filter) return fail(entry, "not a network (a.b.c.d/len or a.b.c.d:m.m.m.m)");
    std::optional<std::size_t> at = result.find(name);
    if (!at) {
      result.groups_.push_back(HostGroup{std::string(name), {}});
      at = result.groups_.size() - 1;
    }
    result.groups_[*at].networks.push_back(*filter);
    if (last) break;
  }
  return result;
}

std::optional<HostGroups> readHostGroups(const std::optional<std::string>& text, Sink& out) {
  if (!text) return std::nullopt;
  std::string error;
  std::optional<HostGroups> groups = HostGroups::parse(*text, &error);
  // The detail must be written before the throw, since the FatalStop carries only the general
  // message.
  if (!groups) {
    out.write("HOST_GROUPS: " + error + "\n");
    throw FatalStop(kBadGroups, std::string(kBadGroups));
  }
  return groups;
}

}  // namespace loom
