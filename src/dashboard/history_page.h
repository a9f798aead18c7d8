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
};

std::string historyPage(const HistoryPage& page);

}  // namespace loom
