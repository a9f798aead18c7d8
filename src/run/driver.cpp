#include "run/driver.h"

#include <cerrno>
#include <cstdio>

#include "accounting/accounting.h"
#include "config/config_file.h"
#include "report/report.h"
#include "report/run_exports.h"
#include "run/command_line.h"
#include "run/context.h"
#include "run/fatal.h"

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
  log.line("All traffic reports generated with\n");
  log.line("output-format " + ctx.settings.CFG_OUTPUT_FORMAT.value_or("") + " in " +
           ctx.settings.CFG_OUTPUT_LEVEL.value_or("") + " output-level.\n");
  if (c.dnszaehler > 0) {
    log.line(count(c.dnszaehler) + " addresses have been looked up, " + count(c.dnsmisses) +
             " could not be resolved\n");
  }
  if (std::string exports = exportsWrittenLine(ctx.settings); !exports.empty()) {
    log.line(exports);
  }
  char buf[128];
  std::snprintf(buf, sizeof buf,
                "LOOMtabulator has finished accounting and took %.2f sec. CPU-time.\n",
                ctx.endzeit - ctx.startzeit);
  log.line(buf);
}

double cpuNow(RunContext& ctx) {
  return ctx.platform.userCpuSeconds ? ctx.platform.userCpuSeconds() : 0.0;
}

// Flushes and closes the report documents that are still open; stdout is
// flushed, never closed.
void closeReports(RunContext& ctx) {
  ReportFiles& r = ctx.reports;
  r.exports.reset();
  r.dashboardFigures.reset();
  for (auto* owned : {&r.ownedText, &r.ownedHtml, &r.ownedJson, &r.ownedCsv, &r.ownedDashboard}) {
    if (*owned) (*owned)->close();
    owned->reset();
  }
  r.TXTOUTFILE = nullptr;
  r.HTMOUTFILE = nullptr;
  r.JSONOUTFILE = nullptr;
  r.CSVOUTFILE = nullptr;
  r.DASHOUTFILE = nullptr;
}

void runPhases(RunContext& ctx) {
  buildDotMaskBits(ctx);
  ctx.startzeit = cpuNow(ctx);
  // The counters start at 0 (Counters' defaults).

  if (!parseCommandline(ctx)) return;  // usage text or version line

  if (!ctx.runLog.open(ctx.MY_LOGFILE_NAME)) {
    // The message names the fixed path, as administrators look for it there.
    throw FatalStop(std::string("Error. Cannot create/append my logfile ") + kRunLogPath +
                        "\n",
                    std::nullopt, errno);
  }
  ctx.lokalzeit = dateText(ctx);
  ctx.runLog.line("LOOMtabulator is starting the accounting-process at " + ctx.lokalzeit +
                  "\n");

  parseConfig(ctx);
  parseLogfile(ctx);
  checkForHits(ctx);

  const std::string format = ctx.settings.CFG_OUTPUT_FORMAT.value_or("");
  ctx.HTML = format == "HTML" || format == "BOTH";
  ctx.TEXT = format == "TEXT" || format == "BOTH";

  ausgabe(ctx, ctx.tables.accS);
  ausgabe(ctx, ctx.tables.accD);
  ausgabe(ctx, ctx.tables.accSI);
  ausgabe(ctx, ctx.tables.accDI);

  ctx.endzeit = cpuNow(ctx);
  writeSummary(ctx);
  endLog(ctx);
}

}  // namespace

int runLoomtabulator(RunContext& ctx) {
  int status = 0;
  try {
    runPhases(ctx);
  } catch (const FatalStop& stop) {
    if (ctx.runLog.isOpen()) {
      if (stop.runLogLine) ctx.runLog.line(*stop.runLogLine);
      endLog(ctx);
    }
    closeReports(ctx);
    ctx.out.flush();
    ctx.err.write(stop.message);
    status = stop.systemError != 0   ? stop.systemError
             : ctx.lastDateStatus != 0 ? ctx.lastDateStatus
                                       : 255;
  }
  closeReports(ctx);
  ctx.out.flush();
  ctx.err.flush();
  return status;
}

}  // namespace loom
