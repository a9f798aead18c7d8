#include "config/history_settings.h"

#include "config/run_options.h"
#include "config/text_value.h"

namespace loom {

HistorySettings historySettingsOf(const Settings& s) {
  HistorySettings h;
  h.database = optionalOutput(s.CFG_HISTORY_DATABASE);
  if (h.database && countsAsTrue(s.CFG_HISTORY_KEEP_DAYS)) {
    // Whole days; a value below one day keeps everything.
    const double days = numericValue(*s.CFG_HISTORY_KEEP_DAYS);
    if (days >= 1) h.keepDays = days >= 1e9 ? 1'000'000'000 : static_cast<int>(days);
  }
  if (!isEmpty(s.CFG_HISTORY_PARTNERS)) {
    // Whole partners; a value past the range is held at its end.
    const double n = numericValue(*s.CFG_HISTORY_PARTNERS);
    h.partners = n <= 0                      ? 0
                 : n >= kMostHistoryPartners ? kMostHistoryPartners
                                             : static_cast<int>(n);
  }
  if (countsAsTrue(s.CFG_HOST_GROUPS)) h.hostGroups = s.CFG_HOST_GROUPS;
  if (!isEmpty(s.CFG_BRICK_NAME)) h.router = s.CFG_BRICK_NAME;
  return h;
}

HistorySettings historySettingsOf(const ConfigMap& config) {
  const auto lookup = [&config](std::string_view key) -> OptText {
    const auto it = config.find(key);
    return it == config.end() ? std::nullopt : it->second;
  };
  Settings s;
  s.CFG_HISTORY_DATABASE = lookup("HISTORY_DATABASE");
  s.CFG_HISTORY_KEEP_DAYS = lookup("HISTORY_KEEP_DAYS");
  s.CFG_BRICK_NAME = lookup("BRICK_NAME");
  s.CFG_HISTORY_PARTNERS = lookup("HISTORY_PARTNERS");
  s.CFG_HOST_GROUPS = lookup("HOST_GROUPS");
  return historySettingsOf(s);
}

}  // namespace loom
