#include "run/driver.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <system_error>

#include "accounting/check_for_hits.h"
#include "net/host_groups.h"
#include "accounting/record_reader.h"
#include "net/network_filter.h"
#include "config/config_file.h"
#include "config/history_settings.h"
#include "output/fatal.h"
#include "run/command_line.h"
#include "run/context.h"
#include "run/date_text.h"
#include "run/documents.h"
#include "run/history_run.h"
#include "run/run_metrics_file.h"

namespace loom {

namespace {

std::string count(std::uint64_t n) { return std::to_string(n); }

void writeSummary(RunContext& ctx) {
  const Counters& c = ctx.counters;
  RunLog& log = ctx.runLog;
  log.line(count(c.anzahlacctzeilen) + " accounting records analyzed\n");
  log.line(count(c.matchedacctzeilen) + " records matched date and filters\n");
  if (c.countDropped > 0) {
    log.line(count(c.countDropped) +
             " records have been dropped from accounting by your filter.\n");
  }
  if (c.overlongLines > 0) log.line(count(c.overlongLines) + " over-long lines skipped\n");
  log.line("All traffic reports generated with\n");
  log.line("output-format " + std::string(formatName(ctx.options.format)) + " in " +
           std::string(levelName(ctx.options.level)) + " output-level.\n");
  if (c.dnszaehler > 0) {
    log.line(count(c.dnszaehler) + " addresses have been looked up, " + count(c.dnsmisses) +
             " could not be resolved\n");
  }
  if (std::string exports = exportsWrittenLine(ctx.options); !exports.empty()) {
    log.line(exports);
  }
  if (!ctx.historyLine.empty()) log.line(ctx.historyLine);
  if (!ctx.metricsLine.empty()) log.line(ctx.metricsLine);
  char buf[128];
  std::snprintf(buf, sizeof buf,
                "LOOMtabulator has finished accounting and took %.2f sec. CPU-time.\n",
                ctx.endzeit - ctx.startzeit);
  log.line(buf);
}

double cpuNow(RunContext& ctx) {
  return ctx.platform.userCpuSeconds ? ctx.platform.userCpuSeconds() : 0.0;
}

// Writes the end line with a fresh date text and the separator, then closes
// the run log.
void endLog(RunContext& ctx) {
  ctx.lokalzeit = dateText(ctx);
  ctx.runLog.line("LOOMtabulator has ended the accounting-process at " + ctx.lokalzeit + "\n");
  ctx.runLog.line(
      "-------------------------------------------------------------------------------\n");
  ctx.runLog.close();
}

void runPhases(RunContext& ctx) {
  buildDotMaskBits(ctx.accounting.dotMaskBits);
  ctx.startzeit = cpuNow(ctx);
  // The counters start at 0 (Counters' defaults).

  if (!parseCommandline(ctx)) return;  // usage text or version line

  if (!ctx.runLog.open(ctx.runLogPath)) {
    // The message names the fixed path, as administrators look for it there.
    throw FatalStop(std::string("Error. Cannot create/append my logfile ") + kRunLogPath +
                        "\n",
                    std::nullopt, errno);
  }
  ctx.lokalzeit = dateText(ctx);
  ctx.runLog.line("LOOMtabulator is starting the accounting-process at " + ctx.lokalzeit +
                  "\n");

  parseConfig(ctx.settings, ctx.runLog, ctx.in);
  // From here on the settings are read only, through the typed options.
  ctx.options = runOptionsOf(ctx.settings);
  checkHistoryPartners(ctx.settings.CFG_HISTORY_PARTNERS, ctx.out);
  ctx.hostGroups = readHostGroups(ctx.options.hostGroups, ctx.out);

  const RecordFilters filters{ctx.options.router, ctx.options.date, ctx.settings.netsToAccount,
                              ctx.settings.netsToDrop, ctx.settings.nothingToDrop};
  LogReading reading{filters,    ctx.options.keep, ctx.accounting, ctx.counters,
                     ctx.tables, ctx.out,          ctx.err,        ctx.platform.stderrIsTerminal};
  ctx.logsRead = true;
  parseLogfile(ctx.options.logs, reading);
  checkForHits(ctx.counters, ctx.accounting.logfileError);

  ausgabe(ctx);
  // The documents stand before the history is written: a database that
  // fails costs no report.
  writeHistory(ctx);
  writeRunMetrics(ctx, !ctx.accounting.inputLost && ctx.historyError == 0);

  ctx.endzeit = cpuNow(ctx);
  writeSummary(ctx);
  endLog(ctx);
}

// The status of a run that ends on a fault: the system error behind it,
// else the failed date command's exit code, else 255.
int faultStatus(const RunContext& ctx, int systemError) {
  return systemError != 0 ? systemError : ctx.lastDateStatus != 0 ? ctx.lastDateStatus : 255;
}

// A failure the code does not expect (memory exhausted, a thread that cannot
// be started) ends the run like a fatal stop, so the run log's block still
// ends and no report is left half written without a word.
FatalStop unexpected(const std::exception& e) {
  int error = 0;
  if (dynamic_cast<const std::bad_alloc*>(&e)) error = ENOMEM;
  if (auto* s = dynamic_cast<const std::system_error*>(&e)) error = s->code().value();
  std::string line = std::string("Error: ") + e.what() + ". Exiting.\n";
  return FatalStop(line, line, error);
}

}  // namespace

int runLoomtabulator(RunContext& ctx) {
  int status = 0;
  try {
    try {
      runPhases(ctx);
    } catch (const FatalStop&) {
      throw;
    } catch (const std::exception& e) {
      throw unexpected(e);
    }
    // The reports stand, but without part of the input.
    if (ctx.accounting.inputLost) status = faultStatus(ctx, ctx.accounting.logfileError);
    if (status == 0) status = ctx.historyError;
    if (status == 0) status = ctx.metricsError;
  } catch (const FatalStop& stop) {
    closeDocumentsAfterStop(ctx);
    // The collector learns that the run failed.
    writeRunMetrics(ctx, false);
    if (ctx.runLog.isOpen()) {
      if (stop.runLogLine) ctx.runLog.line(*stop.runLogLine);
      if (!ctx.metricsLine.empty()) ctx.runLog.line(ctx.metricsLine);
      endLog(ctx);
    }
    ctx.out.flush();
    ctx.err.write(stop.message);
    status = faultStatus(ctx, stop.systemError);
  }
  closeDocumentsAfterStop(ctx);
  // The run log's block is the record of the run, warnings that go nowhere
  // else included: losing part of it is a fault of its own, told last.
  if (const int error = ctx.runLog.error()) {
    ctx.err.write("Error: could not write the run log " + ctx.runLogPath +
                  " completely: " + std::strerror(error) + "\n");
    if (status == 0) status = error;
  }
  ctx.out.flush();
  ctx.err.flush();
  return status;
}

}  // namespace loom
