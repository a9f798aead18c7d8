/*
 * Turns the counters and per-day figures of a finished run into one history record and stores it
 * in the database the options name. writeHistory builds the record with runHistoryOf and hands it
 * to writeRunHistory. Building moves services, keys and hosts out of the day tables, so whatever
 * else reads those must run earlier. A HistoryError stays inside: it becomes a line for the run
 * log, a message and an error status in the context.
 */
#include "run/history_run.h"

#include <algorithm>

#include "output/calendar.h"
#include "figures/iso_time.h"
#include "history/database_uri.h"
#include "history/history_error.h"
#include "history/history_writer.h"
#include "run/context.h"

namespace loom {

namespace {

// DD.MM.YYYY -> YYYY-MM-DD.
std::string isoDay(std::string_view date) {
  // substr throws when the text ends before offset 6, so both callers test the date with
  // calendarDay first. Text after the tenth character is ignored: 05.03.2024 gives 2024-03-05.
  std::string iso;
  iso.reserve(10);
  iso.append(date.substr(6, 4)).append("-").append(date.substr(3, 2)).append("-");
  iso.append(date.substr(0, 2));
  return iso;
}

}  // namespace

RunHistory runHistoryOf(RunContext& ctx) {
  RunHistory h;
  h.router = ctx.settings.CFG_BRICK_NAME.value_or("");
  // lokalzeit still holds the start here, because endLog overwrites it only after the history is
  // written. A text that cannot be converted is kept as it stands.
  h.started = isoLocalTime(ctx.lokalzeit).value_or(ctx.lokalzeit);
  // The run's local date, from the date text of its start.
  const std::string_view start(ctx.lokalzeit);
  if (start.size() >= 10 && calendarDay(start.substr(0, 10))) h.today = isoDay(start);
  h.logs = ctx.options.logs;
  h.level = levelName(ctx.options.level);
  h.analyzed = ctx.counters.anzahlacctzeilen;
  h.matched = ctx.counters.matchedacctzeilen;
  h.dropped = ctx.counters.countDropped;
  // The date figures are handed over, not copied: the run needs them no
  // more.
  for (const auto& day : ctx.tables.detail.days()) {
    if (!calendarDay(day->date)) {
      h.undated += day->records;
      h.undatedBytes += day->bytes;
      continue;
    }
    DayHistory d;
    d.day = isoDay(day->date);
    d.bytes = day->bytes;
    d.records = day->records;
    d.hours = day->hours;
    d.services = std::move(day->services);
    for (std::size_t t = 0; t < d.keys.size(); ++t) d.keys[t] = std::move(day->keys[t]);
    d.hosts.reserve(day->hosts.size());
    for (DayDetail::Host& host : day->hosts) {
      HostHistory hh;
      hh.host = std::move(host.host);
      hh.sent = host.sent;
      hh.received = host.received;
      hh.hours = host.hours;
      hh.services = std::move(host.services);
      // Cut to HISTORY_PARTNERS by the accounting, before they were texts.
      hh.partners = std::move(host.partners);
      hh.otherPartners = host.otherPartners;
      d.hosts.push_back(std::move(hh));
    }
    day->hosts = {};
    h.days.push_back(std::move(d));
  }
  // The ISO form makes text order date order: 2023-12-31 sorts before 2024-01-01, which DD.MM.YYYY
  // would reverse.
  std::sort(h.days.begin(), h.days.end(),
            [](const DayHistory& a, const DayHistory& b) { return a.day < b.day; });
  return h;
}

void writeHistory(RunContext& ctx) {
  const OutputName& file = ctx.options.historyFile;
  if (!file) return;
  try {
    // Figures of a log read in part would replace whole days with less
    // than they held: the stored days stay as they are.
    if (ctx.accounting.inputLost) {
      // Thrown before runHistoryOf has moved anything, and caught below, so it is reported like a
      // database failure.
      throw HistoryError("history database " + shownDatabaseName(*file) +
                         ": the logs were not read whole; the stored days are kept");
    }
    const RunHistory history = runHistoryOf(ctx);
    const HistoryWriteResult written =
        writeRunHistory(*file, history, ctx.options.historyKeepDays);
    ctx.historyLine = "History written: " + shownDatabaseName(*file) + " (" +
                      std::to_string(written.days) + " days)\n";
    // Kept days do not make the write a failure; they add a second line to the same historyLine.
    if (!written.kept.empty()) {
      std::string days;
      for (const std::string& day : written.kept) days += (days.empty() ? "" : ", ") + day;
      ctx.historyLine += "History kept the stored figures of " +
                         std::to_string(written.kept.size()) +
                         " days older than HISTORY_KEEP_DAYS (" + days +
                         "): other such days of their month are not in the logs\n";
    }
  } catch (const HistoryError& e) {
    ctx.historyLine = "History not written: " + e.message + "\n";
    ctx.err.write("Error: " + e.message + ". The run's history is not stored.\n");
    // The driver reads 0 as success, here and for the metrics, so an error without a system code
    // becomes 255.
    ctx.historyError = e.systemError != 0 ? e.systemError : 255;
  }
}

}  // namespace loom
