#pragma once
// What the documents of a host, of a group and of every group show: the
// figures of the history's host detail with the names of the services and
// the shares of the host's or group's traffic, and what lies over the
// --over limit, worked out once, so that text, JSON, CSV and the pages
// agree.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "figures/name_lookup.h"
#include "history_query/host_query.h"
#include "history_tool/history_document.h"

namespace loom {

struct HostDocument {
  const HostFigures& figures;
  bool group = false;  // a group: its hosts are listed too
  std::string version;
  Step step = Step::Day;
  std::size_t top = 10;
  std::optional<double> overLimit;
  std::vector<NamedService> services;  // in the figures' order, shares of total()
  double total() const { return figures.sent + figures.received; }
};

struct GroupsDocument {
  const GroupsFigures& figures;
  std::string version;
  Step step = Step::Day;
  std::size_t top = 10;
  std::optional<double> overLimit;
};

// `services` answers the service names (nullptr: none has a name).
HostDocument makeHostDocument(const HostFigures& figures, bool group, std::string version,
                              Step step, std::size_t top, std::optional<double> overLimit,
                              NameLookup* services);

// Bytes as a fraction of the host's or group's sent and received bytes.
double shareOfTotal(const HostFigures& figures, double bytes);

// The host or group whose sent and received bytes are above the limit,
// the largest first: none without a limit.
std::vector<KeyTotal> overLimit(const HostDocument& doc);
std::vector<KeyTotal> overLimit(const GroupsDocument& doc);

// The JSON formats, each with its own version.
inline constexpr std::string_view kHostJsonFormat = "loomtabulator-history-host";
inline constexpr std::string_view kGroupJsonFormat = "loomtabulator-history-group";
inline constexpr std::string_view kGroupsJsonFormat = "loomtabulator-history-groups";
inline constexpr int kHostJsonVersion = 1;
inline constexpr int kGroupJsonVersion = 1;
inline constexpr int kGroupsJsonVersion = 1;

}  // namespace loom
