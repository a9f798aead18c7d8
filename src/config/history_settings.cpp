/*
 * Turns the raw history texts into typed values by one rule, whether they come from a Settings
 * record or from the lines of a configuration file. The ConfigMap overload fills a temporary
 * Settings and passes it to the other overload, then adds the billing day itself. The number
 * parsers answer malformed text with no value; checkHistoryPartners turns that into a stop, while
 * historySettingsOf quietly takes the default.
 */
#include "config/history_settings.h"

#include "config/run_options.h"
#include "config/text_value.h"
#include "output/fatal.h"

namespace loom {

namespace {

constexpr const char* kBadPartners =
    "Error: Incorrect syntax/value for HISTORY_PARTNERS. Exiting.\n";

}  // namespace

std::optional<int> historyPartnersValue(std::string_view text) {
  // Up to four digits, so that no count can overflow; leading zeros count.
  const std::size_t first = text.find_first_not_of('0');
  // An empty text also becomes "0" here, so the next line has to test `text` itself. "0020" is cut
  // to "20" and gives 20.
  const std::string_view digits = first == std::string_view::npos ? "0" : text.substr(first);
  if (text.empty() || digits.size() > 4) return std::nullopt;
  int n = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n > kMostHistoryPartners) return std::nullopt;
  return n;
}

std::optional<int> billingDayValue(std::string_view text) {
  const std::string digits = trimmedName(text);
  // Leading zeros count towards the length here: "05" gives 5, "005" gives none.
  if (digits.empty() || digits.size() > 2) return std::nullopt;
  int n = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n < 1 || n > 31) return std::nullopt;
  return n;
}

void checkHistoryPartners(const OptText& setting, Sink& out) {
  // The empty test comes first because it guards the dereference; "0" is not empty and passes as a
  // count of 0.
  if (isEmpty(setting) || historyPartnersValue(*setting)) return;
  out.write("HISTORY_PARTNERS: \"" + *setting + "\": not a whole number from 0 to " +
            std::to_string(kMostHistoryPartners) + "\n");
  throw FatalStop(kBadPartners, std::string(kBadPartners));
}

HistorySettings historySettingsOf(const Settings& s) {
  HistorySettings h;
  h.database = optionalOutput(s.CFG_HISTORY_DATABASE);
  if (h.database && countsAsTrue(s.CFG_HISTORY_KEEP_DAYS)) {
    // Whole days; a value below one day keeps everything.
    const double days = numericValue(*s.CFG_HISTORY_KEEP_DAYS);
    // The cap comes before the cast, since converting a double beyond int's range is undefined.
    // "1.9" keeps 1 day.
    if (days >= 1) h.keepDays = days >= 1e9 ? 1'000'000'000 : static_cast<int>(days);
  }
  if (!isEmpty(s.CFG_HISTORY_PARTNERS)) {
    // The run stops on any other value (checkHistoryPartners).
    h.partners = historyPartnersValue(*s.CFG_HISTORY_PARTNERS).value_or(kDefaultHistoryPartners);
  }
  if (countsAsTrue(s.CFG_HOST_GROUPS)) h.hostGroups = s.CFG_HOST_GROUPS;
  if (!isEmpty(s.CFG_BRICK_NAME)) h.router = s.CFG_BRICK_NAME;
  return h;
}

HistorySettings historySettingsOf(const ConfigMap& config) {
  const auto lookup = [&config](std::string_view key) -> OptText {
    const auto it = config.find(key);
    // A missing key and a line without "=" both come out as unset.
    return it == config.end() ? std::nullopt : it->second;
  };
  Settings s;
  s.CFG_HISTORY_DATABASE = lookup("HISTORY_DATABASE");
  s.CFG_HISTORY_KEEP_DAYS = lookup("HISTORY_KEEP_DAYS");
  s.CFG_BRICK_NAME = lookup("BRICK_NAME");
  s.CFG_HISTORY_PARTNERS = lookup("HISTORY_PARTNERS");
  s.CFG_HOST_GROUPS = lookup("HOST_GROUPS");
  HistorySettings h = historySettingsOf(s);
  // Only loomtabulator-history reads it.
  if (const OptText day = lookup("BILLING_DAY"); !isEmpty(day)) h.billingDay = day;
  return h;
}

}  // namespace loom
