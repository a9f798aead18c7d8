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
#include "run/documents.h"

namespace loom {

namespace {

constexpr const char* kOpenFailed =
    "Couldn't open prometheus-output-file for writing. Not enough rights? Exiting...\n";
constexpr const char* kOpenFailedLog =
    "Could not open prometheus-output file for writing. Not enough rights? Exiting.\n";

std::string directoryOf(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? "." : name.substr(0, slash + 1);
}

// A new file beside `name`, under a name without the collector's ".prom"
// ending, so never read half written; -1 and errno when it cannot be made.
int newFileBeside(const std::string& name, std::string& temp) {
  temp = directoryOf(name) + "/.loomtabulator-metrics-XXXXXX";
  return ::mkstemp(temp.data());
}

// Writes `text` to a new file in the directory of `name` and renames it
// into place; errno of the first failure, 0 when it is in place.
//
// The rename replaces the directory entry `name` itself. A symbolic link
// there is replaced by the file, and its target, missing or not, is never
// created or written: following the link would let whoever can place one
// in a collector's directory have a root run create or overwrite any file.
// The run compares the file the link leads to with its inputs and outputs
// all the same, and refuses a link to one of them.
int replaceWhole(const std::string& name, const std::string& text) {
  std::string temp;
  const int fd = newFileBeside(name, temp);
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

// Writes `text` to standard output; errno when it did not get there whole.
int writeStandardOutput(Sink& out, const std::string& text) {
  // A descriptor closed at the start stands on /dev/null now.
  if (out.closedAtStart()) return EBADF;
  out.write(text);
  if (out.flush()) return 0;
  return out.error() != 0 ? out.error() : EIO;
}

double secondsNow(const RunContext& ctx) {
  if (ctx.platform.wallClockSeconds) return ctx.platform.wallClockSeconds();
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::optional<OutputRequest> metricsOutput(const RunOptions& options) {
  if (!options.prometheusFile) return std::nullopt;
  OutputRequest request{"prometheus output", "OUTPUT_PROMETHEUS_FILENAME",
                        *options.prometheusFile, kOpenFailed, kOpenFailedLog};
  request.lookOnly = true;
  return request;
}

void checkMetricsOutput(const OutputRequest& request, const OutputGuards& guards) {
  const auto refuse = [&request](int error) {
    throw FatalStop(request.openMessage, request.openLogLine, error);
  };
  if (request.name == "-") {
    if (guards.standardOutputClosed) refuse(EBADF);
    return;
  }
  // The rename at the end would replace a directory, a device, a FIFO or a
  // socket of that name (a symbolic link is replaced, not followed).
  struct stat info {};
  if (::lstat(request.name.c_str(), &info) == 0 && !S_ISREG(info.st_mode) &&
      !S_ISLNK(info.st_mode)) {
    refuse(S_ISDIR(info.st_mode) ? EISDIR : EEXIST);
  }
  // A new file in the directory, as the end makes one, tells whether the
  // file can be replaced there, without creating the name or a link's
  // target.
  std::string temp;
  const int fd = newFileBeside(request.name, temp);
  if (fd < 0) refuse(errno);
  ::close(fd);
  ::unlink(temp.c_str());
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

  int error = 0;
  std::string why;
  try {
    // Compared again with the inputs and with every other output as the
    // files stand now: the file may have been swapped since the documents
    // were opened, or the run stopped before they were.
    std::vector<OutputRequest> outputs = runOutputs(ctx);
    const OutputRequest metrics = std::move(outputs.back());
    outputs.pop_back();
    OutputGuards guards = runOutputGuards(ctx);
    guards.written = writtenOutputs(outputs, guards);
    openOutputFiles({metrics}, guards);
    error = *name == "-" ? writeStandardOutput(ctx.out, text) : replaceWhole(*name, text);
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
