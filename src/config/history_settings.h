#pragma once
// The history settings of the configuration, read by one rule for
// loomtabulator, which writes the history database, and
// loomtabulator-history, which reads it.

#include <optional>
#include <string>
#include <string_view>

#include "config/config_file.h"
#include "config/settings.h"
#include "output/sink.h"

namespace loom {

inline constexpr int kDefaultHistoryPartners = 20;
inline constexpr int kMostHistoryPartners = 1000;

struct HistorySettings {
  // HISTORY_DATABASE without the white space around it: a file or a
  // postgresql:// URI; none when the value counts as false ("0", empty).
  std::optional<std::string> database;
  // HISTORY_KEEP_DAYS in whole days, only beside a database; none keeps
  // every row (also a value below one day).
  std::optional<int> keepDays;
  // HISTORY_PARTNERS: how many partners of each local host a stored day
  // keeps by name (0 to 1000; the others as one sum). The default for a
  // value the run refuses.
  int partners = kDefaultHistoryPartners;
  // HOST_GROUPS as written; none when it counts as false. Parsed by
  // HostGroups::parse (net/host_groups.h).
  std::optional<std::string> hostGroups;
  // BRICK_NAME, the router the runs store under; none when it is empty.
  std::optional<std::string> router;
  // BILLING_DAY as written, the day of the month the billing cycles of
  // loomtabulator-history start on; none when it is empty (the cycles are
  // then the calendar months). Read by billingDayValue.
  std::optional<std::string> billingDay;
};

HistorySettings historySettingsOf(const Settings& settings);

// HISTORY_PARTNERS as a count: a whole decimal number from 0 to 1000 (no
// sign, no fraction, no other base); none for any other text.
std::optional<int> historyPartnersValue(std::string_view text);

// BILLING_DAY as a day of the month: a whole decimal number from 1 to 31,
// white space around it allowed; none for any other text.
std::optional<int> billingDayValue(std::string_view text);

// Stops the run, before the log is read, when HISTORY_PARTNERS is set but
// no such count: the value on standard output, the message on standard
// error and in the run log, as for a malformed HOST_GROUPS.
void checkHistoryPartners(const OptText& setting, Sink& out);

// The same from the lines of a configuration file, for a program that
// reads no other key.
HistorySettings historySettingsOf(const ConfigMap& config);

}  // namespace loom
