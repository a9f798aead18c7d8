#pragma once
// One local host, one group of hosts or every group, over one period: what
// the history's host detail says of them. A plain record; the documents of
// loomtabulator-history read it. Groups are applied here, when reading, so
// that groups defined today apply to every stored day.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "net/host_groups.h"
#include "history_query/history_reader.h"
#include "history_query/period.h"
#include "history_query/period_query.h"

namespace loom {

struct HostQuery {
  std::string router;
  DayRange range;
  Step step = Step::Day;
  std::size_t top = 10;  // partners, and hosts of a group
  // The period before, when it is not the one of the same length right
  // before the range (a billing cycle's).
  std::optional<DayRange> previous = std::nullopt;
};

// Sent and received bytes over a span of days.
struct SentReceived {
  DayRange days;
  double sent = 0;
  double received = 0;
};

// One host's or one group's figures over the period, each list with the
// bytes of the period right before (TopEntry::previousBytes).
struct HostFigures {
  std::string name;  // the address text, or the group's name (kUngrouped)
  std::string router;
  DayRange range;
  DayRange previous;  // the query's, else the same length, right before
  double sent = 0;
  double received = 0;
  double previousSent = 0;
  double previousReceived = 0;
  // Stored days of the range that hold host detail, and those that do not
  // (written by a release before host detail, or thinned by retention):
  // the figures leave the latter out, and the documents say so.
  std::size_t detailDays = 0;
  std::size_t daysWithoutDetail = 0;
  std::vector<SentReceived> steps;  // every step of the range, silent ones at 0
  std::array<double, 24> hours{};   // sent + received
  std::vector<TopEntry> services;   // every service, by bytes (busierFirst)
  // The top partners by bytes; the other partners, those beyond the top
  // and those a day kept only in its sum of other partners, in
  // otherPartners: the two make the host's whole traffic with partners.
  std::vector<TopEntry> partners;
  double otherPartners = 0;
  // A group's top hosts with bytes in the range, by sent + received; empty
  // for a host. hostCount counts the same hosts, all of them.
  std::vector<TopEntry> hosts;
  std::size_t hostCount = 0;
};

// Every group, and the ungrouped hosts, over the period.
struct GroupsFigures {
  std::string router;
  DayRange range;
  DayRange previous;
  std::size_t detailDays = 0;
  std::size_t daysWithoutDetail = 0;
  // In the order of HOST_GROUPS, then kUngrouped; each with its steps and
  // top hosts (partners, services and hours are left empty here).
  std::vector<HostFigures> groups;
};

// The figures of the local host `address` (its text as stored). A host
// without detail in the range has zero bytes, not an error.
HostFigures queryHost(HistoryReader& reader, const HostQuery& query, const std::string& address);

// The figures of group `group` of `groups` (groups.groups().size() is the
// ungrouped hosts; a larger index throws std::out_of_range): the sums of
// its hosts, a host of several groups counted in each.
HostFigures queryGroup(HistoryReader& reader, const HostQuery& query, const HostGroups& groups,
                       std::size_t group);

// queryGroup of every group, ungrouped last, from one reading of the
// host rows.
std::vector<HostFigures> queryEveryGroup(HistoryReader& reader, const HostQuery& query,
                                         const HostGroups& groups);

GroupsFigures queryGroups(HistoryReader& reader, const HostQuery& query,
                          const HostGroups& groups);

}  // namespace loom
