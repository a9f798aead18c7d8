#pragma once
// The run's figures for a metrics collector's text file: whether the run
// succeeded and when it ended, its record counts, its total, the bytes of
// each listed service and the top ten of each table. Every series carries
// the router and the period; the number of series is bounded whatever the
// log holds (at most kMostServiceSeries services, ten entries per table).

#include <cstddef>
#include <optional>
#include <string>

#include "figures/figures.h"

namespace loom {

inline constexpr std::size_t kMostServiceSeries = 100;

struct RunOutcome {
  std::string router;  // BRICK_NAME, empty when unset
  std::string period;  // the date the run analysed, "all" when none
  bool succeeded = false;
  double endTime = 0;  // seconds since the epoch
  // The counts, when the run got as far as reading the logs.
  std::optional<RecordCounts> records;
};

// `figures` is null for a run that stopped before its figures.
std::string runMetricsText(const RunOutcome& outcome, const Figures* figures);

}  // namespace loom
