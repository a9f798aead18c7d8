#include "history_tool/history_tool.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/config_file.h"
#include "config/history_settings.h"
#include "history/database_uri.h"
#include "history_query/history_reader.h"
#include "history_query/history_stop.h"
#include "history_query/iso_day.h"
#include "history_query/period_query.h"
#include "history_tool/history_command_line.h"
#include "history_tool/history_csv.h"
#include "history_tool/history_dashboard.h"
#include "history_tool/history_document.h"
#include "history_tool/history_json.h"
#include "history_tool/history_text.h"
#include "output/fatal.h"
#include "output/file_id.h"
#include "output/output_files.h"

namespace loom {

namespace {

// What the configuration file tells the tool, and which file it was.
struct HistoryConfig {
  HistorySettings settings;
  std::optional<FileId> file;
};

HistoryConfig readConfig(const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    throw HistoryStop("Error: cannot read the configuration file " + name + ": " +
                          std::strerror(e) + "\n", e);
  }
  HistoryConfig c;
  // No output may land on it, whatever name leads to it.
  c.file = fileIdOf(fd);
  std::string content;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int e = errno;
      ::close(fd);
      throw HistoryStop("Error: cannot read the configuration file " + name + ": " +
                            std::strerror(e) + "\n", e);
    }
    if (n == 0) break;
    content.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  ConfigMap config;
  readConfigLines(content, config);
  c.settings = historySettingsOf(config);
  return c;
}

std::string quotedList(const std::vector<std::string>& routers) {
  std::string list;
  for (const std::string& r : routers) {
    if (!list.empty()) list += ", ";
    list += "\"" + r + "\"";
  }
  return list;
}

// --router, else the configuration's BRICK_NAME, else the only router.
std::string chooseRouter(HistoryReader& reader, const HistoryOptions& o, const HistoryConfig& c) {
  if (o.router) return *o.router;
  if (c.settings.router) return *c.settings.router;
  const std::vector<std::string> routers = reader.routers();
  if (routers.empty()) {
    throw HistoryStop("Nothing is stored in the history database " + reader.path() + "\n",
                      kHistoryNothingStored);
  }
  if (routers.size() > 1) {
    throw HistoryStop("The history database " + reader.path() + " holds several routers: " +
                          quotedList(routers) + ". Choose one with --router.\n",
                      kHistoryUsage);
  }
  return routers.front();
}

// --from and --to, each else the router's first or last stored day.
DayRange choosePeriod(HistoryReader& reader, const HistoryOptions& o, const std::string& router) {
  const std::optional<DayRange> stored = reader.storedDays(router);
  if (!stored) {
    throw HistoryStop("Nothing is stored for router \"" + router + "\" in the history database " +
                          reader.path() + "; it holds " + quotedList(reader.routers()) + "\n",
                      kHistoryNothingStored);
  }
  DayRange range{o.from.value_or(stored->first), o.to.value_or(stored->last)};
  if (range.first > range.last) {
    throw HistoryStop("Nothing is stored for router \"" + router + "\" in this period: its days " +
                          "are " + isoDay(stored->first) + " to " + isoDay(stored->last) + "\n",
                      kHistoryNothingStored);
  }
  return range;
}

// The page is opened as loomtabulator opens its documents: without
// emptying it, then compared with the files the tool reads (the
// configuration and a database file), and emptied only when it is none of
// them. So no spelling, link or /proc path of an input is written over.
void writeDashboard(const std::string& path, const std::string& page, const std::string& database,
                    const HistoryConfig& config) {
  const std::string failed = "Error: cannot write the dashboard page " + path;
  // "-" names a file here, as --database - does: standard output carries
  // the report.
  std::vector<OutputRequest> outputs{
      {"dashboard", "--dashboard", path == "-" ? "./-" : path, failed + "\n", failed + "\n"}};
  // A database on a server is no file here. One that is gone meanwhile is
  // not created again.
  const std::string databaseFile = database == "-" ? "./-" : database;
  struct stat info {};
  if (!isDatabaseUri(database) && ::stat(databaseFile.c_str(), &info) == 0) {
    OutputRequest kept{"history database", "--database", databaseFile, failed + "\n",
                       failed + "\n"};
    kept.keepContents = true;
    outputs.push_back(std::move(kept));
  }
  OutputGuards guards;
  guards.configuration = config.file;
  std::vector<int> fds;
  try {
    fds = openOutputFiles(outputs, guards);
  } catch (const FatalStop& stop) {
    if (stop.systemError == 0) throw HistoryStop(stop.message, kHistoryFailure);
    throw HistoryStop(failed + ": " + std::strerror(stop.systemError) + "\n", stop.systemError);
  }
  if (fds.size() > 1 && fds[1] >= 0) ::close(fds[1]);
  FdSink sink(fds.front(), true);
  sink.write(page);
  if (!sink.close()) {
    const int e = sink.error();
    throw HistoryStop(failed + ": " + std::strerror(e != 0 ? e : EIO) + "\n",
                      e != 0 ? e : kHistoryFailure);
  }
}

int run(HistoryContext& ctx) {
  HistoryOptions o;
  switch (parseHistoryCommandLine(ctx.args, o)) {
    case CommandLineAction::Help: ctx.out.write(historyUsage()); return 0;
    case CommandLineAction::Version: ctx.out.write(historyVersionLine()); return 0;
    case CommandLineAction::Run: break;
  }
  HistoryConfig config;
  if (o.configFile) config = readConfig(*o.configFile);
  const std::optional<std::string> file = o.database ? o.database : config.settings.database;
  if (!file) {
    throw HistoryStop("No HISTORY_DATABASE in " + *o.configFile + ". Name the file with --database.\n",
                      kHistoryUsage, true);
  }

  HistoryReader reader(*file);
  const std::string router = chooseRouter(reader, o, config);
  const DayRange range = choosePeriod(reader, o, router);
  const PeriodFigures figures = queryPeriod(reader, {router, range, o.step, o.top, o.over});
  if (figures.storedDays == 0) {
    throw HistoryStop("Nothing is stored for router \"" + router + "\" from " + isoDay(range.first) +
                          " to " + isoDay(range.last) + " in the history database " + reader.path() + "\n",
                      kHistoryNothingStored);
  }

  const HistoryDocument doc =
      makeHistoryDocument(figures, LOOM_VERSION_TEXT, o.step, o.top, o.over, ctx.services);
  if (o.dashboard) writeDashboard(*o.dashboard, historyDashboard(doc), *file, config);
  switch (o.format) {
    case HistoryFormat::Text: ctx.out.write(historyText(doc)); break;
    case HistoryFormat::Json: ctx.out.write(historyJson(doc)); break;
    case HistoryFormat::Csv: ctx.out.write(historyCsv(doc)); break;
  }
  if (!ctx.out.flush()) {
    const int e = ctx.out.error();
    throw HistoryStop(std::string("Error: cannot write to standard output: ") +
                          std::strerror(e != 0 ? e : EIO) + "\n", e != 0 ? e : kHistoryFailure);
  }
  return o.over && !figures.over.empty() ? kHistoryOver : 0;
}

}  // namespace

int runHistoryTool(HistoryContext& ctx) {
  try {
    return run(ctx);
  } catch (const HistoryStop& stop) {
    ctx.out.flush();
    ctx.err.write(stop.message);
    if (stop.showUsage) ctx.err.write(historyUsage());
    ctx.err.flush();
    return stop.status;
  }
}

void maskPasswordsInArguments(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    // Never longer than the argument; other names stay as they are.
    const std::string shown = shownInArguments(arg);
    if (shown == arg) continue;
    // The masked text, then NULs to the argument's old end.
    std::memcpy(argv[i], shown.c_str(), shown.size());
    std::memset(argv[i] + shown.size(), 0, arg.size() - shown.size());
  }
}

}  // namespace loom
