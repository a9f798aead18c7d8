#pragma once
// The dashboard page of a period of the history database: the same kind of
// page as a run's (one HTML5 document that stands alone, inline CSS and
// SVG, no script, no request to anywhere, every text escaped), with the
// traffic per day across the period, the traffic per hour of the day, the
// services, the top entries of each table beside their bytes of the period
// before and, when asked, the source addresses over a limit.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "dashboard/dashboard_figures.h"

namespace loom {

struct HistoryPageRow {
  std::string key;
  std::optional<std::string> name;  // a service's name, shown before its key
  double bytes = 0;
  double percent = 0;                  // of the period's total
  std::optional<double> previousBytes;  // the top entries' bytes before
  // A page of the same directory that the key opens (a plain file name).
  std::optional<std::string> link;
};

// A link of a page's head to another page of the same directory.
struct PageLink {
  std::string text;
  std::string file;  // a plain file name
};

struct HistoryPage {
  std::string version;
  std::string router;
  std::string period;          // "2026-01-01 to 2026-01-31"
  std::string previousPeriod;  // the period of the same length before it
  std::size_t storedDays = 0;
  double totalBytes = 0;
  std::vector<DayBar> days;    // every day of the period, DD.MM.YYYY
  std::array<double, 24> hours{};
  std::vector<HistoryPageRow> services;  // the busiest, then the rest as one row
  std::array<std::vector<HistoryPageRow>, 4> tables;  // in the report's order
  std::size_t top = 10;
  std::optional<double> overLimit;
  std::vector<HistoryPageRow> over;
  // The address tables summed by networks of this prefix length.
  std::optional<int> prefix;
  // On a site: every group with its sent and received bytes, linked to its
  // page (none when the page stands alone).
  std::vector<HistoryPageRow> groups;
};

std::string historyPage(const HistoryPage& page);

// The page of one local host or one group of a site: the same look, the
// host's or group's sent and received bytes beside the period before, its
// traffic per step and per hour, its services, its partners, a group's
// busiest hosts, and links back to the period's page and across to the
// host's groups or the group's hosts.
struct HostPage {
  std::string version;
  std::string router;
  std::string name;  // the host's address or the group's name
  bool group = false;
  std::string period;
  std::string previousPeriod;
  std::size_t detailDays = 0;
  std::size_t daysWithoutDetail = 0;
  double sent = 0;
  double received = 0;
  double previousSent = 0;
  double previousReceived = 0;
  std::string step;          // "day", "week", "month"
  std::vector<DayBar> steps;  // each step by its first day, DD.MM.YYYY
  std::array<double, 24> hours{};
  std::vector<HistoryPageRow> services;  // the busiest, then the rest as one row
  std::vector<HistoryPageRow> partners;  // the top ones, then the others as one row
  std::vector<HistoryPageRow> hosts;     // a group's busiest hosts
  std::size_t hostCount = 0;
  std::size_t top = 10;
  std::vector<PageLink> links;  // the period's page first
};

std::string hostPage(const HostPage& page);

}  // namespace loom
