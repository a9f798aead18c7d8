#pragma once
// Everything one run works on: the arguments, the settings and options,
// the tables, the counters, the open files, the output streams, the run-log path and the
// platform services. Nothing of a run lives in globals, so tests run the
// whole program in-process against temporary files and fakes.

#include <chrono>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "accounting/accounting_state.h"
#include "net/host_groups.h"
#include "tables/traffic_table.h"
#include "config/run_options.h"
#include "config/settings.h"
#include "figures/figures.h"
#include "figures/name_cache.h"
#include "figures/name_lookup.h"
#include "figures/names.h"
#include "output/run_log.h"
#include "output/sink.h"
#include "run/document_files.h"

namespace loom {

inline constexpr const char* kRunLogPath = "/var/log/loomtabulator.log";
// The version line's text, from the project version in CMakeLists.txt.
inline constexpr const char* actualversion = LOOM_VERSION_TEXT;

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
  // Seconds since the epoch, now (the system clock when unset).
  std::function<double()> wallClockSeconds;
  // Standard error is a terminal: a long read may show a progress line.
  bool stderrIsTerminal = false;
};

// Every count the run log's summary reports: those of reading the log and
// those of the reverse lookups.
struct Counters : AccountingCounters, LookupCounters {};

struct RunContext {
  RunContext(std::vector<std::string> arguments, std::string runLogPath,
             Sink& stdoutSink, Sink& stderrSink, std::istream& stdinStream,
             Platform platformServices)
      : args(std::move(arguments)),
        runLogPath(std::move(runLogPath)),
        out(stdoutSink),
        err(stderrSink),
        in(stdinStream),
        platform(std::move(platformServices)) {}

  std::vector<std::string> args;  // process arguments after the program name
  std::string runLogPath;         // where the run log is appended to
  Sink& out;
  Sink& err;
  std::istream& in;
  Platform platform;

  Settings settings;
  RunOptions options;  // derived from the settings once they are complete
  AccountingState accounting;
  // HOST_GROUPS, read before the log; none when it is not set.
  std::optional<HostGroups> hostGroups;
  TrafficTables tables;
  Counters counters;
  RunLog runLog;
  DocumentFiles documents;
  NameCache nameCache;  // one reverse lookup per distinct address

  std::string lokalzeit;    // date text of the start; endLog sets the end's
  int lastDateStatus = 0;   // exit code of the most recent date command
  double startzeit = 0;     // user CPU seconds at the start of the run
  double endzeit = 0;       // user CPU seconds after the reports
  // The run log's line about the history database, empty when the run
  // keeps none; the status a failed write of it ends the run with.
  std::string historyLine;
  int historyError = 0;
  // The figures of the documents, once they are collected.
  std::optional<Figures> figures;
  // The logs were being read: the record counts say something.
  bool logsRead = false;
  // The metrics file: written, tried or refused before the documents (and
  // so never written), the run log's line about it, and the status a
  // failed write ends the run with.
  bool metricsWritten = false;
  std::string metricsLine;
  int metricsError = 0;
  // How long opening an output waits for another run holding it.
  std::chrono::milliseconds outputLockWait{60'000};
};

}  // namespace loom
