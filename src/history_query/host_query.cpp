// TEMPORARY stand-in until the store's host detail lands: every host and
// group without traffic. Dropped at the merge.
#include "history_query/host_query.h"

namespace loom {

namespace {

HostFigures empty(const HostQuery& q, std::string name) {
  HostFigures f;
  f.name = std::move(name);
  f.router = q.router;
  f.range = q.range;
  f.previous = previousRange(q.range);
  for (const DayRange& s : stepsOf(q.range, q.step)) f.steps.push_back({s, 0, 0});
  return f;
}

}  // namespace

HostFigures queryHost(HistoryReader&, const HostQuery& query, const std::string& address) {
  return empty(query, address);
}

HostFigures queryGroup(HistoryReader&, const HostQuery& query, const HostGroups& groups,
                       std::size_t group) {
  return empty(query, group < groups.groups().size() ? groups.groups()[group].name
                                                     : std::string(kUngrouped));
}

GroupsFigures queryGroups(HistoryReader& reader, const HostQuery& query,
                          const HostGroups& groups) {
  GroupsFigures f;
  f.router = query.router;
  f.range = query.range;
  f.previous = previousRange(query.range);
  for (std::size_t g = 0; g <= groups.groups().size(); ++g) {
    f.groups.push_back(queryGroup(reader, query, groups, g));
  }
  return f;
}

}  // namespace loom
