#pragma once
// Named groups of networks (HOST_GROUPS), applied to address texts when
// figures are summed: "NAME=NETWORK, NAME=NETWORK, ...", each network in
// either form of NETS_TO_ACCOUNT ("a.b.c.d/len" or "a.b.c.d:m.m.m.m").
// A name may come back with more networks, and networks may overlap: an
// address lies in every group that has a network holding it. Addresses in
// no group are "ungrouped".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/network_filter.h"
#include "output/sink.h"

namespace loom {

// The name of the addresses in no group; no group may take it.
inline constexpr std::string_view kUngrouped = "ungrouped";

struct HostGroup {
  std::string name;
  std::vector<NetworkFilter> networks;
};

class HostGroups {
 public:
  // The groups in the order their names first come.
  const std::vector<HostGroup>& groups() const { return groups_; }
  bool empty() const { return groups_.empty(); }
  // The indexes of the groups holding the address text (read as the
  // network filters read addresses), ascending; empty when ungrouped.
  std::vector<std::size_t> groupsOf(std::string_view address) const;
  // The index of the group called `name`; none when there is no such group.
  std::optional<std::size_t> find(std::string_view name) const;

  // The text of HOST_GROUPS; a malformed entry gives nullopt and, in
  // `error`, the entry and what is wrong with it.
  static std::optional<HostGroups> parse(std::string_view text, std::string* error);

 private:
  std::vector<HostGroup> groups_;
};

// The groups of a run's HOST_GROUPS (`text`, none when it is not set). A
// malformed value stops the run: what is wrong goes to `out` (standard
// output, like the lines of a malformed account network), then FatalStop.
std::optional<HostGroups> readHostGroups(const std::optional<std::string>& text, Sink& out);

}  // namespace loom
