/*
 * Adapters that pick from the run's context the values each layer works on. parseConfig comes
 * before parseLogfile, which uses the completed settings, and endLog comes last because it closes
 * the run log.
 */
#include "run/phases.h"

#include "accounting/accounting.h"
#include "accounting/network_filter.h"
#include "config/config_file.h"
#include "report/report.h"
#include "run/date_text.h"

namespace loom {

void buildDotMaskBits(RunContext& ctx) { fillDotMaskBits(ctx.accounting.dotMaskBits); }

// No recursion: the three arguments select the configuration layer's function of the same name.
void parseConfig(RunContext& ctx) { parseConfig(ctx.settings, ctx.runLog, ctx.in); }

// Without arguments the configured log file is read; if that is unset too, the list holds one
// empty name.
void parseLogfile(RunContext& ctx) {
  // The command line leaves just the log file names in the arguments.
  const std::vector<std::string> names =
      ctx.args.empty() ? std::vector<std::string>{ctx.settings.logfile.value_or("")} : ctx.args;
  LogReading reading{ctx.settings,          ctx.accounting, ctx.counters, ctx.tables,
                     ctx.out,               ctx.err,        ctx.platform.stderrIsTerminal};
  parseLogfile(names, reading);
}

void checkForHits(RunContext& ctx) { checkForHits(ctx.counters, ctx.accounting.logfileError); }

ReportRun reportRunOf(RunContext& ctx) {
  return ReportRun{ctx.settings,
                   ctx.TEXT,
                   ctx.HTML,
                   ctx.lokalzeit,
                   ctx.reports,
                   HostNames{ctx.platform.names, ctx.nameCache, ctx.counters},
                   ctx.out,
                   ctx.thisIsRun,
                   ctx.accounting.logFiles,
                   ctx.runLog.identity(),
                   actualversion,
                   ctx.counters,
                   ctx.tables,
                   ctx.outputLockWait};
}

// The view lasts for one section only, so state shared between sections must live in the context.
void ausgabe(RunContext& ctx, const TrafficTable& table) {
  ReportRun run = reportRunOf(ctx);
  ausgabe(run, table);
}

void endLog(RunContext& ctx) {
  // This replaces the start time in lokalzeit; whatever needs the start must read it earlier.
  ctx.lokalzeit = dateText(ctx);
  ctx.runLog.line("LOOMtabulator has ended the accounting-process at " + ctx.lokalzeit + "\n");
  ctx.runLog.line(
      "-------------------------------------------------------------------------------\n");
  ctx.runLog.close();
}

}  // namespace loom
