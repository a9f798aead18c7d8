#pragma once
// What every document of loomtabulator-history shows: the figures of the
// period with the names of its services and the shares of its total,
// worked out once, so that text, JSON, CSV and the page agree.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "figures/name_lookup.h"
#include "history_query/period_query.h"
#include "history_tool/history_command_line.h"

namespace loom {

struct NamedService {
  std::string_view key;
  // The services database's name in capitals, as the reports show it; none
  // when there is none or it is the key itself.
  std::optional<std::string> name;
  double bytes = 0;
  double share = 0;  // of the period's total, a fraction
};

// The service `key` with its bytes and share, named as NamedService says.
NamedService namedService(std::string_view key, double bytes, double share,
                          NameLookup* services);

struct HistoryDocument {
  const PeriodFigures& figures;
  std::string version;      // the program's version text
  Step step = Step::Day;
  std::size_t top = 10;
  std::optional<double> overLimit;
  std::vector<NamedService> services;  // in the figures' order
};

// `services` answers the service names (nullptr: none has a name).
HistoryDocument makeHistoryDocument(const PeriodFigures& figures, std::string version, Step step,
                                    std::size_t top, std::optional<double> overLimit,
                                    NameLookup* services);

// Bytes as a fraction of the period's total; 0 when that is 0.
double shareOfPeriod(const HistoryDocument& doc, double bytes);

// "source_address", "destination_address", "source_interface",
// "destination_interface" for tbl 0 to 3.
std::string_view historyTableName(std::size_t tbl);

}  // namespace loom
