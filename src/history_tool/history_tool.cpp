#include "history_tool/history_tool.h"

#include <cerrno>
#include <cstring>
#include <ctime>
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
#include "history_tool/config_check.h"
#include "history_tool/history_command_line.h"
#include "history_tool/history_csv.h"
#include "history_tool/history_dashboard.h"
#include "history_tool/history_document.h"
#include "history_tool/history_json.h"
#include "history_tool/history_prometheus.h"
#include "history_tool/history_site.h"
#include "history_tool/history_text.h"
#include "history_tool/host_document.h"
#include "history_tool/site_directory.h"
#include "output/fatal.h"
#include "output/file_id.h"
#include "output/output_files.h"

namespace loom {

namespace {

// What the configuration file tells the tool, and which file it was.
struct HistoryConfig {
  HistorySettings settings;
  std::optional<FileId> file;
  std::string name;  // as given
};

// The file's text; `file` is set to the file read.
std::string readConfigText(const std::string& name, std::optional<FileId>& file) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    throw HistoryStop("Error: cannot read the configuration file " + name + ": " +
                          std::strerror(e) + "\n", e);
  }
  // No output may land on it, whatever name leads to it.
  file = fileIdOf(fd);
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
  return content;
}

HistoryConfig readConfig(const std::string& name) {
  HistoryConfig c;
  c.name = name;
  const std::string content = readConfigText(name, c.file);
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

// BILLING_DAY of the configuration; without one the cycles are the
// calendar months.
int billingDayOf(const HistoryConfig& config) {
  if (!config.settings.billingDay) return 1;
  if (const std::optional<int> day = billingDayValue(*config.settings.billingDay)) return *day;
  throw HistoryStop("Error: BILLING_DAY of " + config.name + " is not a day of the month from 1 " +
                        "to 31: " + *config.settings.billingDay + "\n",
                    kHistoryUsage);
}

long localToday() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  return dayNumber(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

// The period and the one before it when that is not the one of the same
// length (a cycle's).
struct ChosenPeriod {
  DayRange range;
  std::optional<DayRange> previous;
};

// --cycle's billing cycle and the one before it; else --from and --to, each
// else the router's first or last stored day.
ChosenPeriod choosePeriod(HistoryReader& reader, const HistoryOptions& o, const std::string& router,
                          int billingDay, long today) {
  const std::optional<DayRange> stored = reader.storedDays(router);
  if (!stored) {
    throw HistoryStop("Nothing is stored for router \"" + router + "\" in the history database " +
                          reader.path() + "; it holds " + quotedList(reader.routers()) + "\n",
                      kHistoryNothingStored);
  }
  if (o.cycle) {
    const CivilDay month = civilDayOf(o.cycleMonth.value_or(today));
    const DayRange cycle = o.cycleMonth ? billingCycle(month.year, month.month, billingDay)
                                        : billingCycleHolding(today, billingDay);
    return {cycle, cycleBefore(cycle, billingDay)};
  }
  DayRange range{o.from.value_or(stored->first), o.to.value_or(stored->last)};
  if (range.first > range.last) {
    throw HistoryStop("Nothing is stored for router \"" + router + "\" in this period: its days " +
                          "are " + isoDay(stored->first) + " to " + isoDay(stored->last) + "\n",
                      kHistoryNothingStored);
  }
  return {range, std::nullopt};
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

// HOST_GROUPS of the configuration; no groups without one.
HostGroups hostGroupsOf(const HistoryConfig& config) {
  if (!config.settings.hostGroups) return {};
  std::string error;
  std::optional<HostGroups> groups = HostGroups::parse(*config.settings.hostGroups, &error);
  if (!groups) {
    throw HistoryStop("Error: HOST_GROUPS of " + config.name + " is not NAME=NETWORK, ...: " +
                          error + "\n",
                      kHistoryUsage);
  }
  return std::move(*groups);
}

// The index of --group's group; the ungrouped hosts follow the groups.
std::size_t groupIndex(const HostGroups& groups, const std::string& name,
                       const HistoryConfig& config) {
  if (name == kUngrouped) return groups.groups().size();
  if (const std::optional<std::size_t> g = groups.find(name)) return *g;
  std::string known;
  for (const HostGroup& g : groups.groups()) known += "\"" + g.name + "\", ";
  known += "\"" + std::string(kUngrouped) + "\"";
  throw HistoryStop("There is no group \"" + name + "\" in HOST_GROUPS" +
                        (config.name.empty() ? std::string(" (no configuration is read)")
                                             : " of " + config.name) +
                        "; the groups are " + known + "\n",
                    kHistoryUsage);
}

void nothingStored(const std::string& router, const DayRange& range, const HistoryReader& reader) {
  throw HistoryStop("Nothing is stored for router \"" + router + "\" from " + isoDay(range.first) +
                        " to " + isoDay(range.last) + " in the history database " +
                        reader.path() + "\n",
                    kHistoryNothingStored);
}

[[noreturn]] void cannotWriteOut(int error) {
  throw HistoryStop(std::string("Error: cannot write to standard output: ") +
                        std::strerror(error != 0 ? error : EIO) + "\n",
                    error != 0 ? error : kHistoryFailure);
}

void writeOut(HistoryContext& ctx, std::string_view document) {
  ctx.out.write(document);
  if (!ctx.out.flush()) cannotWriteOut(ctx.out.error());
}

template <typename Document>
void writeDocument(HistoryContext& ctx, HistoryFormat format, const Document& doc) {
  switch (format) {
    case HistoryFormat::Text: writeOut(ctx, historyText(doc)); return;
    case HistoryFormat::Json: writeOut(ctx, historyJson(doc)); return;
    case HistoryFormat::Csv: writeOut(ctx, historyCsv(doc)); return;
    case HistoryFormat::Prometheus: writeOut(ctx, historyPrometheus(doc)); return;
  }
}

// --host, --group or --groups: the history's host detail.
int runHosts(HistoryContext& ctx, const HistoryOptions& o, const HistoryConfig& config,
             HistoryReader& reader, const std::string& router, const ChosenPeriod& period) {
  const DayRange& range = period.range;
  // A host reads no group: only a group's report stops on a bad HOST_GROUPS.
  const HostGroups groups = o.host ? HostGroups() : hostGroupsOf(config);
  if (const std::optional<std::string> refusal =
          periodRefusal(range, period.previous.value_or(previousRange(range)))) {
    throw HistoryStop(*refusal, kHistoryUsage);
  }
  const HostQuery query{router, range, o.step, o.top, period.previous};
  if (o.groups) {
    const GroupsFigures figures = queryGroups(reader, query, groups);
    if (figures.detailDays + figures.daysWithoutDetail == 0) nothingStored(router, range, reader);
    const GroupsDocument doc{figures, LOOM_VERSION_TEXT, o.step, o.top, o.over};
    writeDocument(ctx, o.format, doc);
    return overLimit(doc).empty() ? 0 : kHistoryOver;
  }
  const HostFigures figures =
      o.host ? queryHost(reader, query, *o.host)
             : queryGroup(reader, query, groups, groupIndex(groups, *o.group, config));
  if (figures.detailDays + figures.daysWithoutDetail == 0) nothingStored(router, range, reader);
  const HostDocument doc = makeHostDocument(figures, !o.host, LOOM_VERSION_TEXT, o.step, o.top,
                                            o.over, ctx.services);
  writeDocument(ctx, o.format, doc);
  return overLimit(doc).empty() ? 0 : kHistoryOver;
}

// The files a site may not hold: the database file, the configuration and
// the dashboard page.
std::vector<SiteGuard> siteGuards(const HistoryOptions& o, const std::string& database) {
  std::vector<SiteGuard> guards;
  if (!isDatabaseUri(database)) guards.push_back({"history database", database});
  if (o.configFile) guards.push_back({"configuration file", *o.configFile});
  if (o.dashboard) guards.push_back({"dashboard page", *o.dashboard});
  return guards;
}

int run(HistoryContext& ctx) {
  HistoryOptions o;
  const CommandLineAction action = parseHistoryCommandLine(ctx.args, o);
  // Standard output closed at the start stands on /dev/null: no document,
  // page or site is made for nowhere.
  if (ctx.out.closedAtStart()) cannotWriteOut(EBADF);
  switch (action) {
    case CommandLineAction::Help: writeOut(ctx, historyUsage()); return 0;
    case CommandLineAction::Version: writeOut(ctx, historyVersionLine()); return 0;
    case CommandLineAction::Run: break;
  }
  if (o.check) {
    std::optional<FileId> file;
    const std::string content = readConfigText(*o.configFile, file);
    std::string lines;
    for (const std::string& fault : configurationFaults(content, *o.configFile)) {
      lines += fault + "\n";
    }
    writeOut(ctx, lines);
    return lines.empty() ? 0 : kHistoryBadConfiguration;
  }
  HistoryConfig config;
  if (o.configFile) config = readConfig(*o.configFile);
  const std::optional<std::string> file = o.database ? o.database : config.settings.database;
  if (!file) {
    throw HistoryStop("No HISTORY_DATABASE in " + *o.configFile + ". Name the file with --database.\n",
                      kHistoryUsage, true);
  }

  const int billingDay = o.cycle ? billingDayOf(config) : 0;

  HistoryReader reader(*file);
  const std::string router = chooseRouter(reader, o, config);
  const ChosenPeriod period =
      choosePeriod(reader, o, router, billingDay, ctx.today ? *ctx.today : localToday());
  const DayRange& range = period.range;
  if (o.host || o.group || o.groups) return runHosts(ctx, o, config, reader, router, period);
  // A site's groups are read before any figure: a bad HOST_GROUPS stops it
  // first.
  const std::optional<HostGroups> groups =
      o.site ? std::optional<HostGroups>(hostGroupsOf(config)) : std::nullopt;
  // Nor is the dashboard page written before a site that would be refused.
  if (o.site) checkSiteTarget(*o.site, siteGuards(o, *file));
  const PeriodFigures figures =
      queryPeriod(reader, {router, range, o.step, o.top, o.over, o.prefix, period.previous});
  if (figures.storedDays == 0) nothingStored(router, range, reader);

  const HistoryDocument doc =
      makeHistoryDocument(figures, LOOM_VERSION_TEXT, o.step, o.top, o.over, ctx.services);
  if (o.dashboard) writeDashboard(*o.dashboard, historyDashboard(doc), *file, config);
  if (o.site) {
    const HostQuery query{router, range, o.step, o.top, period.previous};
    SiteWriter site(*o.site, siteGuards(o, *file));
    writeHistorySite(reader, doc, query, *groups, ctx.services, site);
    site.commit();
  }
  writeDocument(ctx, o.format, doc);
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
