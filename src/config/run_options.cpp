/*
 * Derives the typed options of a run from the setting texts in one pass. runOptionsOf settles
 * level and format first, because the report switches, the report file names and the kept figures
 * depend on them. The history values come from historySettingsOf, which itself uses optionalOutput
 * and trimmedName from here, so database names are trimmed like the other outputs.
 */
#include "config/run_options.h"

#include <algorithm>
#include <cstddef>

#include "config/history_settings.h"
#include "config/text_value.h"

namespace loom {

namespace {

// The match is exact: unset, unknown or lower-case text such as "long" gives Compact.
Level levelOf(const OptText& setting) {
  const std::string v = setting.value_or("");
  if (v == "LONG") return Level::Long;
  if (v == "SHORT") return Level::Short;
  return Level::Compact;
}

Format formatOf(const OptText& setting) {
  const std::string v = setting.value_or("");
  if (v == "BOTH") return Format::Both;
  if (v == "HTML") return Format::Html;
  return Format::Text;
}

// Only the exact text "YES" switches on; "yes" and "1" do not.
bool yes(const OptText& setting) { return setting && *setting == "YES"; }

}  // namespace

std::string_view levelName(Level level) {
  switch (level) {
    case Level::Long: return "LONG";
    case Level::Short: return "SHORT";
    case Level::Compact: break;
  }
  return "COMPACT";
}

std::string_view formatName(Format format) {
  switch (format) {
    case Format::Both: return "BOTH";
    case Format::Html: return "HTML";
    case Format::Text: break;
  }
  return "TEXT";
}

OutputName optionalOutput(const OptText& setting) {
  // This also covers an unset name, so the dereference below is valid.
  if (countsAsFalse(setting)) return std::nullopt;
  return trimmedName(*setting);
}

std::string trimmedName(std::string_view name) {
  constexpr std::string_view space = " \t\n\r\f\v";
  const std::size_t first = name.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  // A non-space character exists here, so the second search succeeds: " a b " has first 1 and last
  // 3, which gives the 3 characters "a b".
  return std::string(name.substr(first, name.find_last_not_of(space) - first + 1));
}

RunOptions runOptionsOf(const Settings& s) {
  RunOptions o;
  o.level = levelOf(s.CFG_OUTPUT_LEVEL);
  o.format = formatOf(s.CFG_OUTPUT_FORMAT);
  o.TEXT = o.format == Format::Text || o.format == Format::Both;
  o.HTML = o.format == Format::Html || o.format == Format::Both;
  o.resolveSrc = yes(s.CFG_RESOLVE_SRC_IP);
  o.resolveDest = yes(s.CFG_RESOLVE_DEST_IP);
  // Only the number at the start counts: "2.5%" gives 2.5, unset gives 0.
  o.watermark = numericValue(s.CFG_PROZENT.value_or(""));
  const HistorySettings history = historySettingsOf(s);
  o.router = history.router;
  // A date of "0" is dropped, while a router of "0" stays, being tested only for emptiness.
  if (countsAsTrue(s.CFG_DATE)) o.date = s.CFG_DATE;
  if (o.TEXT) o.textFile = trimmedName(s.CFG_OUTPUT_TEXT_FILENAME.value_or(""));
  if (o.HTML) o.htmlFile = trimmedName(s.CFG_OUTPUT_HTML_FILENAME.value_or(""));
  o.jsonFile = optionalOutput(s.CFG_OUTPUT_JSON_FILENAME);
  o.csvFile = optionalOutput(s.CFG_OUTPUT_CSV_FILENAME);
  o.dashboardFile = optionalOutput(s.CFG_OUTPUT_DASHBOARD_FILENAME);
  o.prometheusFile = optionalOutput(s.CFG_OUTPUT_PROMETHEUS_FILENAME);
  o.historyFile = history.database;
  o.historyKeepDays = history.keepDays;
  o.historyPartners = history.partners;
  o.hostGroups = history.hostGroups;
  o.logs = s.logfiles;
  // Only the LONG report and export list each entry's partners; the bytes
  // per day only for a document that shows them, so a run without exports
  // pays nothing for the series.
  o.keep.partnerCells = o.level == Level::Long;
  o.keep.daySums = o.jsonFile || o.csvFile || o.dashboardFile;
  o.keep.history = o.historyFile.has_value();
  // Host groups need the figures per host even when no database is written.
  o.keep.hosts = o.keep.history || o.hostGroups.has_value();
  // The clamp precedes the cast because a negative count would wrap to a huge unsigned one.
  o.keep.hostPartners = static_cast<std::size_t>(std::max(0, o.historyPartners));
  return o;
}

}  // namespace loom
