#include "run/documents.h"

#include <cerrno>
#include <unistd.h>
#include <optional>
#include <vector>

#include "dashboard/run_dashboard.h"
#include "export/export.h"
#include "figures/entry_walk.h"
#include "figures/figures.h"
#include "history/database_uri.h"
#include "output/fatal.h"
#include "output/output_files.h"
#include "report/report.h"
#include "run/context.h"
#include "run/run_metrics_file.h"

namespace loom {

namespace {

// What a document's file is called in the messages of opening and closing
// it.
struct DocumentMessages {
  const char* openFailed;     // standard error
  const char* openFailedLog;  // run log
  const char* writeFailed;
  const char* writeFailedLog;
};

constexpr DocumentMessages kTextMessages{
    "Couldn't open text-output-file for writing. Not enough rights? Exiting...\n",
    "Could not open txt-output file for writing. Not enough rights? Exiting.\n",
    "Couldn't write text-output-file completely. Disk full? Exiting...\n",
    "Could not write txt-output file completely. Exiting.\n"};
constexpr DocumentMessages kHtmlMessages{
    "Couldn't open html-output-file for writing. Not enough rights? Exiting...\n",
    "Could not open html-output file for writing. Not enough rights? Exiting.\n",
    "Couldn't write html-output-file completely. Disk full? Exiting...\n",
    "Could not write html-output file completely. Exiting.\n"};
constexpr DocumentMessages kJsonMessages{
    "Couldn't open json-output-file for writing. Not enough rights? Exiting...\n",
    "Could not open json-output file for writing. Not enough rights? Exiting.\n",
    "Couldn't write json-output-file completely. Disk full? Exiting...\n",
    "Could not write json-output file completely. Exiting.\n"};
constexpr DocumentMessages kCsvMessages{
    "Couldn't open csv-output-file for writing. Not enough rights? Exiting...\n",
    "Could not open csv-output file for writing. Not enough rights? Exiting.\n",
    "Couldn't write csv-output-file completely. Disk full? Exiting...\n",
    "Could not write csv-output file completely. Exiting.\n"};
constexpr DocumentMessages kDashboardMessages{
    "Couldn't open dashboard-output-file for writing. Not enough rights? Exiting...\n",
    "Could not open dashboard-output file for writing. Not enough rights? Exiting.\n",
    "Couldn't write dashboard-output-file completely. Disk full? Exiting...\n",
    "Could not write dashboard-output file completely. Exiting.\n"};

constexpr const char* kHistoryOpenFailed =
    "Couldn't open the history database for writing. Not enough rights? Exiting...\n";
constexpr const char* kHistoryOpenFailedLog =
    "Could not open the history database for writing. Not enough rights? Exiting.\n";

// One document's file: its name when the run writes it, its sink and the
// descriptor the run owns.
struct DocumentFile {
  const char* label;
  const char* setting;  // the configuration key that names it
  const OutputName& name;
  Sink*& sink;
  std::unique_ptr<FdSink>& owned;
  const DocumentMessages& messages;
};

// The documents in the order they are opened and closed.
std::vector<DocumentFile> documentFiles(RunContext& ctx) {
  const RunOptions& o = ctx.options;
  DocumentFiles& d = ctx.documents;
  return {
      {"text report", "OUTPUT_TEXT_FILENAME", o.textFile, d.TXTOUTFILE, d.ownedText,
       kTextMessages},
      {"HTML report", "OUTPUT_HTML_FILENAME", o.htmlFile, d.HTMOUTFILE, d.ownedHtml,
       kHtmlMessages},
      {"JSON export", "OUTPUT_JSON_FILENAME", o.jsonFile, d.JSONOUTFILE, d.ownedJson,
       kJsonMessages},
      {"CSV export", "OUTPUT_CSV_FILENAME", o.csvFile, d.CSVOUTFILE, d.ownedCsv, kCsvMessages},
      {"dashboard", "OUTPUT_DASHBOARD_FILENAME", o.dashboardFile, d.DASHOUTFILE,
       d.ownedDashboard, kDashboardMessages},
  };
}

// The requests of the documents the run writes, in their order.
std::vector<OutputRequest> documentRequests(const std::vector<DocumentFile>& all) {
  std::vector<OutputRequest> outputs;
  for (const DocumentFile& doc : all) {
    if (!doc.name) continue;
    outputs.push_back({doc.label, doc.setting, *doc.name, doc.messages.openFailed,
                       doc.messages.openFailedLog});
  }
  return outputs;
}

// Every output is opened, compared with the files the run reads or keeps
// and locked before any is emptied: an output that cannot be opened leaves
// the others as they were, and nothing is written anywhere before every
// document is open.
void openDocuments(RunContext& ctx) {
  const std::vector<DocumentFile> all = documentFiles(ctx);
  std::vector<const DocumentFile*> docs;  // the documents the run writes
  for (const DocumentFile& doc : all) {
    if (doc.name) docs.push_back(&doc);
  }
  const std::vector<OutputRequest> outputs = runOutputs(ctx);
  const OutputGuards guards = runOutputGuards(ctx);
  // The metrics file is compared now, so that a refused one stops the run
  // before any document is written; it is replaced at the run's end, and
  // not at all when it is refused here: the stop says why.
  const bool metrics = ctx.options.prometheusFile.has_value();
  if (metrics) {
    try {
      checkMetricsOutput(outputs.back(), guards);
    } catch (const FatalStop&) {
      ctx.metricsWritten = true;
      throw;
    }
  }
  std::size_t refused = 0;
  std::vector<int> fds;
  try {
    fds = openOutputFiles(outputs, guards, &refused);
  } catch (const FatalStop&) {
    if (metrics && refused == outputs.size() - 1) ctx.metricsWritten = true;
    throw;
  }
  // The database's and the metrics file's descriptors are not needed.
  for (std::size_t i = docs.size(); i < fds.size(); ++i) {
    if (fds[i] >= 0) ::close(fds[i]);
  }
  for (std::size_t i = 0; i < docs.size(); ++i) {
    if (fds[i] < 0) {
      docs[i]->sink = &ctx.out;  // "-"
    } else {
      docs[i]->owned = std::make_unique<FdSink>(fds[i], true);
      docs[i]->sink = docs[i]->owned.get();
    }
  }
}

// Flushes and closes one document; standard output is only flushed.
// Returns the errno of a write or close that failed, 0 when all went out.
int closeDocument(RunContext& ctx, const DocumentFile& doc) {
  if (doc.sink == nullptr) return 0;
  int error = 0;
  if (doc.owned) {
    if (!doc.owned->close()) error = doc.owned->error() ? doc.owned->error() : EIO;
    doc.owned.reset();
  } else if (!ctx.out.flush()) {
    error = ctx.out.error() ? ctx.out.error() : EIO;
  }
  doc.sink = nullptr;
  return error;
}

// A document that did not reach the disk completely ends the run: without
// this a full disk would leave a cut report behind and a run log that says
// all went well. Every document is closed before the first failure is
// raised.
void closeDocuments(RunContext& ctx) {
  const std::vector<DocumentFile> docs = documentFiles(ctx);
  std::vector<int> errors;
  for (const DocumentFile& doc : docs) errors.push_back(closeDocument(ctx, doc));
  for (std::size_t i = 0; i < docs.size(); ++i) {
    if (errors[i]) {
      throw FatalStop(docs[i].messages.writeFailed, std::string(docs[i].messages.writeFailedLog),
                      errors[i]);
    }
  }
}

}  // namespace

std::vector<OutputRequest> runOutputs(RunContext& ctx) {
  std::vector<OutputRequest> outputs = documentRequests(documentFiles(ctx));
  // The history database is compared like the documents, so that no
  // document lands on it and it is no file the run reads or keeps; it is
  // written later through its own locks.
  // A database on a server is no file here.
  const OutputName& history =
      ctx.options.historyFile && !isDatabaseUri(*ctx.options.historyFile) ? ctx.options.historyFile
                                                                          : OutputName();
  if (history) {
    OutputRequest database{"history database", "HISTORY_DATABASE",
                           *history == "-" ? "./-" : *history, kHistoryOpenFailed,
                           kHistoryOpenFailedLog};
    database.keepContents = true;
    outputs.push_back(std::move(database));
  }
  if (std::optional<OutputRequest> metrics = metricsOutput(ctx.options)) {
    outputs.push_back(std::move(*metrics));
  }
  return outputs;
}

OutputGuards runOutputGuards(const RunContext& ctx) {
  OutputGuards guards;
  guards.logFiles = ctx.accounting.logFiles;
  guards.configuration = ctx.settings.configFileId;
  guards.runLog = ctx.runLog.identity();
  guards.standardOutput = ctx.out.descriptor();
  guards.lockWait = ctx.outputLockWait;
  guards.standardOutputClosed = ctx.out.closedAtStart();
  return guards;
}

void ausgabe(RunContext& ctx) {
  openDocuments(ctx);
  const RunOptions& o = ctx.options;
  DocumentFiles& d = ctx.documents;
  const AccountingCounters& c = ctx.counters;
  NameLookup* lookup = ctx.platform.names;

  // Kept in the context for the metrics file, written at the run's end.
  const Figures& figures = ctx.figures.emplace(collectFigures(
      actualversion, o, ctx.lokalzeit,
      RecordCounts{c.anzahlacctzeilen, c.matchedacctzeilen, c.countDropped}, ctx.tables, lookup,
      ctx.nameCache, ctx.hostGroups ? &*ctx.hostGroups : nullptr));

  ClassicReport report(ReportContext{o.TEXT ? d.TXTOUTFILE : nullptr,
                                     o.HTML ? d.HTMOUTFILE : nullptr, o, ctx.lokalzeit,
                                     HostNames{lookup, ctx.nameCache, ctx.counters}});
  std::optional<TrafficExport> exports;
  if (d.JSONOUTFILE != nullptr || d.CSVOUTFILE != nullptr) {
    exports.emplace(d.JSONOUTFILE, d.CSVOUTFILE, o.level == Level::Long);
  }

  report.begin();
  if (exports) exports->begin(figures.run);
  for (const TableFigures& table : figures.tables) {
    report.beginSection(table);
    if (exports) {
      // The report looks up the names it lists (SHORT and LONG) side by
      // side beforehand; at COMPACT it lists none, so the export's are
      // looked up here the same way.
      if (lookup != nullptr && table.resolvesRows() && o.level == Level::Compact) {
        std::vector<std::string_view> keys = table.table().rowKeys();
        std::erase(keys, SUMME);
        ctx.nameCache.prefetch(*lookup, keys);
      }
      exports->beginTable(table);
    }
    std::vector<EntryLane> lanes = report.listingLanes();
    // The exports take each row on the lighter lane, while its cells are
    // at hand.
    if (exports) lanes.front().push_back(&*exports);
    walkEntries(table.table(), lanes);
    if (exports) exports->endTable();
    report.endSection(figures.run);
  }
  report.end();
  if (exports) exports->finish();
  if (d.DASHOUTFILE != nullptr) d.DASHOUTFILE->write(renderDashboard(figures));
  closeDocuments(ctx);
}

void closeDocumentsAfterStop(RunContext& ctx) {
  for (const DocumentFile& doc : documentFiles(ctx)) {
    if (doc.owned) doc.owned->close();
    doc.owned.reset();
    doc.sink = nullptr;
  }
}

std::string exportsWrittenLine(const RunOptions& o) {
  std::string line;
  auto add = [&line](const char* what, const OutputName& name) {
    if (!name) return;
    line += line.empty() ? "Exports written: " : ", ";
    line += what;
    line += ' ';
    line += *name;
  };
  add("JSON", o.jsonFile);
  add("CSV", o.csvFile);
  add("dashboard", o.dashboardFile);
  if (!line.empty()) line += '\n';
  return line;
}

}  // namespace loom
