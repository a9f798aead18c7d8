// parseLogfile: one pass over the router's log, from the accounting lines
// through the router, date, drop and account stages into the tables.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "accounting/accounting.h"
#include "accounting/endpoint.h"
#include "accounting/field_cutter.h"
#include "accounting/filter_stages.h"
#include "accounting/line_pattern.h"
#include "accounting/marker_line_reader.h"
#include "accounting/progress.h"
#include "config/text_value.h"
#include "run/context.h"

namespace loom {

namespace {

constexpr std::string_view kMarker = "ACCT: INET:";
// Interface 0 is the router itself.
constexpr std::string_view kBrickInterface = "0 (BRICK)";

std::string_view interfaceKey(std::string_view text) {
  return text == "0" ? kBrickInterface : text;
}

// The service key: FTP data (port 20) counts as FTP (21), and every
// connection from an NNTP port (119) as NNTP.
std::string_view serviceKey(std::string_view srcPort, std::string_view destPort) {
  if (srcPort == "20") destPort = "21";
  if (destPort == "20") destPort = "21";
  if (srcPort == "119") destPort = "119";
  return destPort;
}

struct FdCloser {
  int fd;
  ~FdCloser() { ::close(fd); }
};

}  // namespace

void parseLogfile(RunContext& ctx) {
  const Settings& s = ctx.settings;
  const std::string name = ctx.args.empty() ? s.logfile.value_or("") : ctx.args.front();
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    ctx.err.write("Can't open " + name + ": " + std::strerror(error) + "\n");
    ctx.accounting.logfileError = error;
    return;
  }
  FdCloser closer{fd};
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

  std::optional<LinePattern> router;
  if (!isEmpty(s.CFG_BRICK_NAME)) {
    router.emplace(*s.CFG_BRICK_NAME,
                   "Error: Incorrect regular expression for BRICK_NAME. Exiting.\n");
  }
  std::optional<LinePattern> date;
  if (countsAsTrue(s.CFG_DATE)) {
    date.emplace(*s.CFG_DATE, "Error: Incorrect regular expression for the date. Exiting.\n");
  }
  FilterStages stages(ctx);
  Counters& counters = ctx.counters;

  MarkerLineReader reader(fd, kMarker);
  struct stat info {};
  const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  ReadProgress progress(ctx.err, name, regular ? static_cast<std::uint64_t>(info.st_size) : 0,
                        regular && ctx.platform.stderrIsTerminal);
  reader.onRead([&progress](std::uint64_t bytesRead) { progress.update(bytesRead); });
  std::string_view zeile;  // without its "\n"; a "\r" stays
  Fields felder;
  while (reader.next(zeile)) {
    if (router && !router->search(zeile)) continue;
    ++counters.anzahlacctzeilen;

    cutFields(zeile, felder);
    if (date && !date->search(felder[kDateField])) continue;

    const Endpoint src = cutEndpoint(felder[kSourceField]);
    const Endpoint dest = cutEndpoint(felder[kDestinationField]);
    const double connectionsumme =
        numericValue(felder[kFirstBytesField]) + numericValue(felder[kSecondBytesField]);
    // Both stages test the same two numbers.
    const std::uint32_t aktSrc = ipToInt(src.address);
    const std::uint32_t aktDest = ipToInt(dest.address);

    if (!s.nothingToDrop && stages.checkDropFilters(aktSrc, aktDest)) continue;

    counters.mindestensEiner = true;
    ++counters.matchedacctzeilen;

    AccountingRecord eintrag;
    eintrag.SRCIP = src.address;
    eintrag.SRCIF = interfaceKey(src.interface);
    eintrag.DESTIP = dest.address;
    eintrag.DESTIF = interfaceKey(dest.interface);
    eintrag.DIENST = serviceKey(src.port, dest.port);
    eintrag.BYTES = connectionsumme;
    stages.accountRecord(eintrag, aktSrc, aktDest);
  }
  progress.finish();
  stages.finish();
  ctx.accounting.logfileError = reader.readError();
}

}  // namespace loom
