#pragma once
// Everything one run works on: the arguments, the settings, the tables, the
// counters, the open files, the output streams, the run-log path and the
// platform services. Nothing of a run lives in globals, so tests run the
// whole program in-process against temporary files and fakes.

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "accounting/accounting_state.h"
#include "accounting/traffic_table.h"
#include "config/settings.h"
#include "report/export.h"
#include "report/name_cache.h"
#include "report/name_lookup.h"
#include "run/run_log.h"
#include "run/sink.h"

namespace loom {

inline constexpr const char* kRunLogPath = "/var/log/loomtabulator.log";
inline constexpr const char* actualversion = "v1.22";

struct DateText {
  std::string text;    // the date command's output without one trailing "\n"
  int exitStatus = 0;  // its exit code; 0 when it succeeded
};

// What a run needs from the machine, replaceable in tests.
struct Platform {
  // Runs `date +"%d.%m.%Y %X"` through /bin/sh -c.
  std::function<DateText()> dateCommand;
  // User CPU time of this process (not of its children), in seconds.
  std::function<double()> userCpuSeconds;
  NameLookup* names = nullptr;
  // Standard error is a terminal: a long read may show a progress line.
  bool stderrIsTerminal = false;
};

struct Counters {
  std::uint64_t anzahlacctzeilen = 0;   // accounting lines of the router
  std::uint64_t matchedacctzeilen = 0;  // lines past the date and drop filters
  std::uint64_t countDropped = 0;       // lines left out by a drop network
  bool mindestensEiner = false;         // at least one line matched
  std::uint64_t dnszaehler = 0;         // successful reverse lookups
  std::uint64_t dnsmisses = 0;          // failed reverse lookups
};

// The open report documents and exports. A name of "-" writes to the
// context's stdout.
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

struct RunContext {
  RunContext(std::vector<std::string> arguments, std::string runLogPath,
             Sink& stdoutSink, Sink& stderrSink, std::istream& stdinStream,
             Platform platformServices)
      : args(std::move(arguments)),
        MY_LOGFILE_NAME(std::move(runLogPath)),
        out(stdoutSink),
        err(stderrSink),
        in(stdinStream),
        platform(std::move(platformServices)) {}

  std::vector<std::string> args;  // process arguments after the program name
  std::string MY_LOGFILE_NAME;
  Sink& out;
  Sink& err;
  std::istream& in;
  Platform platform;

  Settings settings;
  AccountingState accounting;
  TrafficTables tables;
  Counters counters;
  RunLog runLog;
  ReportFiles reports;
  NameCache nameCache;  // one reverse lookup per distinct address

  bool TEXT = false;
  bool HTML = false;
  std::string lokalzeit;
  int lastDateStatus = 0;  // exit code of the most recent date command
  double startzeit = 0;
  double endzeit = 0;
  int thisIsRun = 0;
};

// Runs the date command and records its exit code for the exit status of a
// later fatal stop.
std::string dateText(RunContext& ctx);

}  // namespace loom
