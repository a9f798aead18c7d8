#pragma once
// The run's Settings record: filled by the command line and the
// configuration file, read-only afterwards.

#include <optional>
#include <string>
#include <vector>

#include "output/file_id.h"

namespace loom {

// A setting is a text or unset.
using OptText = std::optional<std::string>;

struct Settings {
  OptText CFG_OUTPUT_LEVEL;    // "COMPACT", "SHORT", "LONG"
  OptText CFG_OUTPUT_FORMAT;   // "TEXT", "HTML", "BOTH"
  OptText CFG_DATE;            // a pattern searched in the date field
  OptText CFG_BRICK_NAME;      // a pattern searched in the whole line
  OptText CFG_NETS_ACC;
  OptText CFG_NETS_DROP;
  std::vector<std::string> netsToAccount;
  std::vector<std::string> netsToDrop;
  bool nothingToDrop = false;
  OptText CFG_PROZENT;         // service watermark in percent
  OptText CFG_OUTPUT_TEXT_FILENAME;
  OptText CFG_OUTPUT_HTML_FILENAME;
  // Machine-readable exports; no export when the value counts as false.
  OptText CFG_OUTPUT_JSON_FILENAME;
  OptText CFG_OUTPUT_CSV_FILENAME;
  // The dashboard page with charts; none when the value counts as false.
  OptText CFG_OUTPUT_DASHBOARD_FILENAME;
  // The metrics file for a collector; none when the value counts as false.
  OptText CFG_OUTPUT_PROMETHEUS_FILENAME;
  // The database that keeps every run's figures; none when the value counts
  // as false. Per-key and per-hour rows older than HISTORY_KEEP_DAYS days
  // are dropped at the end of a run (none when it counts as false).
  OptText CFG_HISTORY_DATABASE;
  OptText CFG_HISTORY_KEEP_DAYS;
  // How many partners of each local host a day of the history keeps by
  // name (the rest as one sum); 20 when unset.
  OptText CFG_HISTORY_PARTNERS;
  // Named groups of networks: "NAME=NETWORK, NAME=NETWORK, ..."
  // (net/host_groups.h); none when the value counts as false.
  OptText CFG_HOST_GROUPS;
  OptText CFG_RESOLVE_SRC_IP;  // "YES", "NO"
  OptText CFG_RESOLVE_DEST_IP; // "YES", "NO"
  OptText configfile;
  std::optional<FileId> configFileId;  // the configuration file read, if any
  std::vector<std::string> logfiles;  // the log file names as given, in order
};

}  // namespace loom
