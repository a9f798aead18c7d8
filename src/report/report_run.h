#pragma once
// What the report writer reads and writes in a run: the settings, the two
// output switches, the date text of the title, the report documents, the
// name services with their counters, and standard output (the report "-").

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "accounting/accounting_state.h"
#include "accounting/traffic_table.h"
#include "config/settings.h"
#include "output/file_id.h"
#include "output/sink.h"
#include "report/name_cache.h"
#include "report/export.h"
#include "report/name_lookup.h"

namespace loom {

struct LookupCounters {
  std::uint64_t dnszaehler = 0;  // successful reverse lookups
  std::uint64_t dnsmisses = 0;   // failed reverse lookups
};

// The open report documents and exports. A name of "-" writes to standard
// output.
struct ReportFiles {
  Sink* TXTOUTFILE = nullptr;
  Sink* HTMOUTFILE = nullptr;
  Sink* JSONOUTFILE = nullptr;
  Sink* CSVOUTFILE = nullptr;
  Sink* DASHOUTFILE = nullptr;
  std::unique_ptr<FdSink> ownedText;
  std::unique_ptr<FdSink> ownedHtml;
  std::unique_ptr<FdSink> ownedJson;
  std::unique_ptr<FdSink> ownedCsv;
  std::unique_ptr<FdSink> ownedDashboard;
  // Writes the exports while the report runs walk the tables.
  std::unique_ptr<TrafficExport> exports;
  // The run's figures, kept for the dashboard written at the end.
  std::unique_ptr<RunFigures> dashboardFigures;
};

// Reverse lookups: the resolver (none: every lookup misses), the run's
// cache of its answers and the counters of the run log.
struct HostNames {
  NameLookup* lookup;
  NameCache& cache;
  LookupCounters& counters;
};

struct ReportRun {
  const Settings& settings;
  bool TEXT;  // a text report is wanted
  bool HTML;  // an HTML report is wanted
  const std::string& lokalzeit;  // the run's start, shown in the title
  ReportFiles& reports;
  HostNames names;
  Sink& out;
  int& thisIsRun;
  // The files the run reads or keeps: no report may be written over them.
  const std::vector<FileId>& logFiles;
  std::optional<FileId> runLog;  // the calls of ausgabe so far, 1 to 4 while writing
  // What only the exports read: the program's version text, the counts of
  // reading the log, and the tables with their bytes per day.
  std::string_view version;
  const AccountingCounters& records;
  const TrafficTables& tables;
  // How long opening an output waits for another run that holds it.
  std::chrono::milliseconds outputLockWait;
};

}  // namespace loom
