// Times the host questions of loomtabulator-history over a history
// database: one host's year (queryHost) for a few hosts, a group's year
// (queryGroup) and every group's (queryGroups), with the groups of the
// network history_year_bench writes (10.20.0.0 to 10.20.7.255, 250 hosts
// a /24) in eight groups of one /24 and one group over all of them.
//
//   host_query_bench FILE [--from YYYY-MM-DD --to YYYY-MM-DD]

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "net/host_groups.h"
#include "history_query/history_reader.h"
#include "history_query/history_stop.h"
#include "history_query/host_query.h"
#include "history_query/iso_day.h"

namespace {

template <typename F>
double seconds(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [--from DAY --to DAY]\n", argv[0]);
    return 2;
  }
  std::string from = "2025-01-01", to = "2025-12-31";
  for (int i = 2; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--from") == 0) from = argv[i + 1];
    if (std::strcmp(argv[i], "--to") == 0) to = argv[i + 1];
  }
  try {
    loom::HistoryReader reader(argv[1]);
    std::string text;
    for (int net = 0; net < 8; ++net) {
      text += "net" + std::to_string(net) + "=10.20." + std::to_string(net) + ".0/24, ";
    }
    text += "all=10.20.0.0/21";
    const loom::HostGroups groups = *loom::HostGroups::parse(text, nullptr);
    const loom::HostQuery q{"gw1", {*loom::parseDay(from), *loom::parseDay(to)},
                            loom::Step::Month, 10};
    for (const char* host : {"10.20.0.1", "10.20.3.100", "10.20.7.250"}) {
      loom::HostFigures f;
      const double s = seconds([&] { f = loom::queryHost(reader, q, host); });
      std::printf("queryHost %s %s..%s: %.3f s (%zu days with detail, %zu partners, %.0f bytes)\n",
                  host, from.c_str(), to.c_str(), s, f.detailDays, f.partners.size(),
                  f.sent + f.received);
    }
    loom::HostFigures one;
    const double g = seconds([&] { one = loom::queryGroup(reader, q, groups, 0); });
    std::printf("queryGroup net0 (%zu hosts): %.3f s\n", one.hostCount, g);
    loom::GroupsFigures all;
    const double a = seconds([&] { all = loom::queryGroups(reader, q, groups); });
    std::printf("queryGroups (%zu groups and the ungrouped): %.3f s\n", all.groups.size() - 1, a);
  } catch (const loom::HistoryStop& stop) {
    std::fputs(stop.message.c_str(), stderr);
    return 1;
  }
  return 0;
}
