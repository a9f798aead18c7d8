#pragma once
// Which machine-readable exports a run writes, and what the accounting has
// to keep for them.

#include "config/settings.h"
#include "config/text_value.h"

namespace loom {

// Unset, empty or "0": no export.
inline bool jsonExportWanted(const Settings& s) { return countsAsTrue(s.CFG_OUTPUT_JSON_FILENAME); }
inline bool csvExportWanted(const Settings& s) { return countsAsTrue(s.CFG_OUTPUT_CSV_FILENAME); }
inline bool anyExportWanted(const Settings& s) { return jsonExportWanted(s) || csvExportWanted(s); }
inline bool dashboardWanted(const Settings& s) {
  return countsAsTrue(s.CFG_OUTPUT_DASHBOARD_FILENAME);
}

// The bytes per record date are summed only for a document that shows
// them, so a run without exports pays nothing for the series.
inline bool daySeriesWanted(const Settings& s) { return anyExportWanted(s) || dashboardWanted(s); }

}  // namespace loom
