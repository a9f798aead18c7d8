#include "run/run_metrics_file.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "export/run_metrics.h"
#include "output/fatal.h"
#include "output/output_files.h"

namespace loom {

namespace {

constexpr const char* kOpenFailed =
    "Couldn't open prometheus-output-file for writing. Not enough rights? Exiting...\n";
constexpr const char* kOpenFailedLog =
    "Could not open prometheus-output file for writing. Not enough rights? Exiting.\n";

// Writes `text` to a new file in the directory of `name` and renames it
// into place; errno of the first failure, 0 when it is in place.
int replaceWhole(const std::string& name, const std::string& text) {
  const std::size_t slash = name.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : name.substr(0, slash + 1);
  // A name without the collector's ".prom" ending: never read half written.
  std::string temp = dir + "/.loomtabulator-metrics-XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return errno;
  int error = 0;
  std::size_t done = 0;
  while (error == 0 && done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n > 0) done += static_cast<std::size_t>(n);
  }
  // Readable by the collector, which runs as a user of its own.
  if (error == 0 && ::fchmod(fd, 0644) != 0) error = errno;
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp.c_str(), name.c_str()) != 0) error = errno;
  if (error != 0) ::unlink(temp.c_str());
  return error;
}

double secondsNow(const RunContext& ctx) {
  if (ctx.platform.wallClockSeconds) return ctx.platform.wallClockSeconds();
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::optional<OutputRequest> metricsOutput(const RunOptions& options) {
  if (!options.prometheusFile || *options.prometheusFile == "-") return std::nullopt;
  OutputRequest request{"prometheus output", "OUTPUT_PROMETHEUS_FILENAME",
                        *options.prometheusFile, kOpenFailed, kOpenFailedLog};
  request.keepContents = true;
  return request;
}

void checkMetricsOutput(const OutputRequest& request) {
  // Not blocking on a FIFO without a reader, not emptying a file.
  const int fd = ::open(request.name.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0 && errno != ENXIO) {
    throw FatalStop(request.openMessage, request.openLogLine, errno);
  }
  if (fd >= 0) ::close(fd);
}

void writeRunMetrics(RunContext& ctx, bool succeeded) {
  const OutputName& name = ctx.options.prometheusFile;
  if (!name || ctx.metricsWritten) return;
  ctx.metricsWritten = true;

  RunOutcome outcome;
  outcome.router = ctx.options.router.value_or("");
  outcome.period = ctx.options.date.value_or("all");
  outcome.succeeded = succeeded;
  outcome.endTime = secondsNow(ctx);
  if (ctx.logsRead) {
    const AccountingCounters& c = ctx.counters;
    outcome.records = RecordCounts{c.anzahlacctzeilen, c.matchedacctzeilen, c.countDropped};
  }
  const std::string text = runMetricsText(outcome, ctx.figures ? &*ctx.figures : nullptr);

  if (*name == "-") {
    ctx.out.write(text);
    ctx.metricsLine = "Metrics written: -\n";
    return;
  }
  int error = 0;
  std::string why;
  try {
    // Compared with the inputs again: the file may have been swapped since
    // the documents were opened, or the run stopped before they were.
    const OutputGuards guards{ctx.accounting.logFiles, ctx.settings.configFileId,
                              ctx.runLog.identity(), ctx.out.descriptor(),
                              ctx.outputLockWait, ctx.out.closedAtStart()};
    const std::vector<int> fds = openOutputFiles({*metricsOutput(ctx.options)}, guards);
    if (fds[0] >= 0) ::close(fds[0]);
    error = replaceWhole(*name, text);
    if (error != 0) why = std::strerror(error);
  } catch (const FatalStop& refused) {
    error = refused.systemError != 0 ? refused.systemError : 255;
    why = refused.message;
    while (!why.empty() && why.back() == '\n') why.pop_back();
  }
  if (error == 0) {
    ctx.metricsLine = "Metrics written: " + *name + "\n";
    return;
  }
  ctx.metricsLine = "Metrics not written: " + *name + ": " + why + "\n";
  ctx.err.write("Error: the metrics file " + *name + " was not written: " + why + "\n");
  ctx.metricsError = error;
}

}  // namespace loom
