// Writes a year of nightly runs (one day each) into a history database, as
// a router of a mid-sized network would: 2,000 local hosts all active every
// day, 200,000 remote addresses of which about 20,000 show up per day (a
// quarter of them every day, the rest drawn anew), ~60 services and 12
// interfaces. Each host's day (the host detail) has 5 to 120 partners of
// the day's remote addresses, of which the --partners busiest are kept by
// name (HISTORY_PARTNERS, 20 by default), 2 to 12 services and 6 to 18
// active hours. Prints the time per day written and the file's size.
//
//   history_year_bench FILE [--days N] [--routers R] [--keep-days N]
//                           [--host-detail 0|1] [--partners N]
//
// With --host-detail 0 the days have no hosts: the size of the history
// without host detail.
// With --routers R every night writes one run per router (the routers'
// figures differ), as R routers sharing one history file would.

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "history/sqlite/sqlite_database.h"
#include "history/history_writer.h"

namespace {

constexpr int kLocalHosts = 2000;
constexpr int kRemotes = 200000;
constexpr int kRemotesPerDay = 20000;
constexpr int kEveryDayRemotes = kRemotesPerDay / 4;
constexpr int kServicesPerDay = 60;
constexpr int kInterfaces = 12;

std::string isoDay(int dayOfYear) {
  using namespace std::chrono;
  const year_month_day ymd{sys_days{year{2025} / January / 1} + days{dayOfYear}};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return text;
}

std::string localHost(int i) {
  return "10.20." + std::to_string(i / 250) + "." + std::to_string(1 + i % 250);
}

std::string remote(int i) {
  // Spread over the address space like public hosts are.
  const unsigned a = static_cast<unsigned>(i) * 2654435761u;
  return std::to_string(1 + (a >> 24) % 223) + "." + std::to_string((a >> 16) & 0xFF) + "." +
         std::to_string((a >> 8) & 0xFF) + "." + std::to_string(1 + a % 254);
}

// The day of each local host: partners drawn from the day's remote
// addresses, the busiest `partners` of them kept by name.
void addHosts(loom::DayHistory& d, const std::vector<int>& remotes, int partners,
              std::mt19937_64& rng) {
  std::uniform_int_distribution<int> partnerCount(5, 120), serviceCount(2, 12),
      hourCount(6, 18), pick(0, static_cast<int>(remotes.size()) - 1), partnerBytes(40, 400'000);
  for (int h = 0; h < kLocalHosts; ++h) {
    loom::HostHistory host;
    host.host = localHost(h);
    std::vector<loom::KeyBytes> all;
    const int n = partnerCount(rng);
    for (int i = 0; i < n; ++i) all.emplace_back(remote(remotes[pick(rng)]), partnerBytes(rng));
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
      return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    double total = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
      total += all[i].second;
      if (static_cast<int>(i) < partners) {
        host.partners.push_back(all[i]);
      } else {
        host.otherPartners += all[i].second;
      }
    }
    std::sort(host.partners.begin(), host.partners.end());
    host.sent = std::floor(total / 3);
    host.received = total - host.sent;
    const int hours = hourCount(rng);
    const int start = static_cast<int>(rng() % 24);
    for (int i = 0; i < hours; ++i) {
      host.hours[static_cast<std::size_t>((start + i) % 24)] = total / hours;
    }
    const int services = serviceCount(rng);
    for (int s = 0; s < services; ++s) {
      host.services.emplace_back(d.services[static_cast<std::size_t>(s * 5 % 60)].first,
                                 total / services);
    }
    std::sort(host.services.begin(), host.services.end());
    d.hosts.push_back(std::move(host));
  }
  std::sort(d.hosts.begin(), d.hosts.end(),
            [](const auto& a, const auto& b) { return a.host < b.host; });
}

loom::DayHistory makeDay(int dayOfYear, int router, std::mt19937_64& rng, bool hostDetail,
                         int partners) {
  loom::DayHistory d;
  d.day = isoDay(dayOfYear);
  std::uniform_int_distribution<int> someBytes(40, 5'000'000);
  std::vector<int> remotes;
  remotes.reserve(kRemotesPerDay);
  for (int i = 0; i < kEveryDayRemotes; ++i) remotes.push_back(i);
  std::uniform_int_distribution<int> other(kEveryDayRemotes, kRemotes - 1);
  std::vector<bool> taken(kRemotes, false);
  while (static_cast<int>(remotes.size()) < kRemotesPerDay) {
    const int r = other(rng);
    if (!taken[r]) {
      taken[r] = true;
      remotes.push_back(r);
    }
  }
  // Source and destination tables each hold the local hosts and the day's
  // remote partners (a connection counts on both sides).
  for (int tbl = 0; tbl < 2; ++tbl) {
    auto& keys = d.keys[tbl];
    keys.reserve(kLocalHosts + kRemotesPerDay);
    for (int h = 0; h < kLocalHosts; ++h) keys.emplace_back(localHost(h), someBytes(rng));
    for (int r : remotes) keys.emplace_back(remote(r), someBytes(rng));
  }
  for (int tbl = 2; tbl < 4; ++tbl) {
    for (int i = 0; i < kInterfaces; ++i) {
      d.keys[tbl].emplace_back(std::to_string(i), 1000.0 * someBytes(rng));
    }
  }
  for (int s = 0; s < kServicesPerDay; ++s) {
    const int port = s < 40 ? s * 37 + 20 : 1024 + (s * 7919 + dayOfYear) % 60000;
    d.services.emplace_back("tcp/" + std::to_string(port), someBytes(rng));
  }
  if (hostDetail) addHosts(d, remotes, partners, rng);
  for (auto& h : d.hours) h = someBytes(rng);
  for (const auto& [key, bytes] : d.keys[0]) d.bytes += bytes;
  d.records = 200000 + router;
  return d;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [--days N] [--routers R] [--keep-days N]\n", argv[0]);
    return 2;
  }
  const std::string path = argv[1];
  int days = 365, routers = 1, partners = 20;
  bool hostDetail = true;
  std::optional<int> keepDays;
  for (int i = 2; i + 1 < argc; i += 2) {
    const int value = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--days") == 0) days = value;
    else if (std::strcmp(argv[i], "--routers") == 0) routers = value;
    else if (std::strcmp(argv[i], "--keep-days") == 0) keepDays = value;
    else if (std::strcmp(argv[i], "--host-detail") == 0) hostDetail = value != 0;
    else if (std::strcmp(argv[i], "--partners") == 0) partners = value;
  }

  using Clock = std::chrono::steady_clock;
  std::mt19937_64 rng(42);
  double total = 0, slowest = 0, generating = 0;
  for (int day = 0; day < days; ++day) {
    for (int r = 0; r < routers; ++r) {
      const auto g0 = Clock::now();
      loom::RunHistory run;
      run.router = "gw" + std::to_string(r + 1);
      run.today = isoDay(day + 1);
      run.started = run.today + "T03:00:00+01:00";
      run.logs = {"/var/log/router.log.1"};
      run.level = "LONG";
      run.days.push_back(makeDay(day, r, rng, hostDetail, partners));
      run.matched = run.analyzed = run.days[0].records;
      const auto t0 = Clock::now();
      loom::writeRunHistory(path, run, keepDays);
      const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
      generating += std::chrono::duration<double>(t0 - g0).count();
      total += seconds;
      slowest = std::max(slowest, seconds);
    }
    if ((day + 1) % 30 == 0 || day + 1 == days) {
      struct stat st {};
      stat(path.c_str(), &st);
      std::printf("after %3d days: %.3f s per run written (slowest %.3f s), file %.1f MiB\n",
                  day + 1, total / ((day + 1) * routers), slowest,
                  static_cast<double>(st.st_size) / (1 << 20));
      std::fflush(stdout);
    }
  }
  struct stat st {};
  stat(path.c_str(), &st);
  std::printf("%d days x %d router(s): writing %.1f s in all, %.3f s per run (slowest %.3f s); "
              "generating the figures %.1f s; file %.1f MiB\n",
              days, routers, total, total / (days * routers), slowest, generating,
              static_cast<double>(st.st_size) / (1 << 20));
  return 0;
}
