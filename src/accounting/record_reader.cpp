// parseLogfile: one pass over the router's log, from the accounting lines
// through the router, date, drop and account stages into the tables.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <algorithm>
#include <atomic>
#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

#include "accounting/accounting.h"
#include "accounting/endpoint.h"
#include "accounting/field_cutter.h"
#include "accounting/filter_stages.h"
#include "accounting/line_pattern.h"
#include "accounting/marker_line_reader.h"
#include "accounting/progress.h"
#include "accounting/rfc3339_stamp.h"
#include "config/text_value.h"
#include "output/sink.h"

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


// The records of one reader's lines, from the router test to the account
// stage, into `counters` and through `stages`.
void readRecords(const Settings& s, AccountingCounters& counters, MarkerLineReader& reader,
                 FilterStages& stages) {
  std::optional<LinePattern> router;
  if (!isEmpty(s.CFG_BRICK_NAME)) {
    router.emplace(*s.CFG_BRICK_NAME,
                   "Error: Incorrect regular expression for BRICK_NAME. Exiting.\n");
  }
  std::optional<LinePattern> date;
  if (countsAsTrue(s.CFG_DATE)) {
    date.emplace(*s.CFG_DATE, "Error: Incorrect regular expression for the date. Exiting.\n");
  }
  std::string_view zeile;  // without its "\n"; a "\r" stays
  Fields felder;
  std::string twin;  // the traditional text of a line stamped in RFC 3339 form
  while (reader.next(zeile)) {
    const std::optional<Rfc3339Stamp> stamp = leadingRfc3339Stamp(zeile);
    if (router && !router->search(stamp ? traditionalLine(*stamp, twin) : zeile)) continue;
    ++counters.anzahlacctzeilen;

    if (stamp) {
      cutTraditionalFields(*stamp, felder);
    } else {
      cutFields(zeile, felder);
    }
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
    eintrag.DATE = felder[kDateField];
    stages.accountRecord(eintrag, aktSrc, aktDest);
  }
}

// A buffer no bigger than the input needs: small logs (and every run of the
// tests and fuzzers) are spared a large allocation.
std::size_t bufferFor(std::uint64_t bytes) {
  constexpr std::uint64_t kSmallest = 64 << 10;
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(
      bytes + 1, kSmallest, MarkerLineReader::kDefaultBufferSize));
}

// Start of the first line in the second half of the file, or 0 when there
// is no line break after the middle.
std::uint64_t secondHalf(int fd, std::uint64_t size) {
  char buf[65536];
  for (std::uint64_t at = size / 2; at < size;) {
    const ssize_t n = ::pread(fd, buf, sizeof buf, static_cast<off_t>(at));
    if (n <= 0) return 0;
    if (const void* nl = std::memchr(buf, '\n', static_cast<std::size_t>(n))) {
      return at + static_cast<std::uint64_t>(static_cast<const char*>(nl) - buf) + 1;
    }
    at += static_cast<std::uint64_t>(n);
  }
  return 0;
}

// A big regular file is read as two halves side by side, one per core.
// Lines never cross the split, every filter and pattern acts on each line
// alone, and the counters are sums, so only the byte totals could notice
// the different order of additions. They cannot while every count is a
// whole number and all of them together stay below 2^53: every sum is then
// exact. Otherwise (and after a read error) the halves are thrown away and
// the caller reads the file once more in order. A stop in the first half
// wins; one in the second half counts only when the first half ran clean,
// just as the file read in order would have met it.
bool readInHalves(LogReading& r, int fd, std::uint64_t size, std::uint64_t split,
                  ReadProgress& progress) {
  const AccountingCounters before = r.counters;
  // The second half counts, sums and writes on its own until it is merged.
  AccountingCounters sideCounters;
  TrafficTables sideTables;
  StringSink sideOut;

  const DotMaskBits& masks = r.state.dotMaskBits;
  FilterStages first(r.settings, masks, r.counters, r.tables, r.out);
  FilterStages second(r.settings, masks, sideCounters, sideTables, sideOut);
  MarkerLineReader firstReader(fd, kMarker, bufferFor(split));
  MarkerLineReader secondReader(fd, kMarker, bufferFor(size - split));
  firstReader.readRange(0, split);
  secondReader.readRange(split, ~std::uint64_t{0});
  std::atomic<std::uint64_t> secondBytes{0};
  secondReader.onRead([&secondBytes](std::uint64_t n) { secondBytes = n; });
  firstReader.onRead([&](std::uint64_t n) { progress.update(n + secondBytes); });

  std::exception_ptr secondStop;
  std::thread worker([&] {
    try {
      readRecords(r.settings, sideCounters, secondReader, second);
    } catch (...) {
      secondStop = std::current_exception();
    }
  });
  try {
    readRecords(r.settings, r.counters, firstReader, first);
  } catch (...) {
    worker.join();
    throw;
  }
  worker.join();
  auto throwAway = [&] {
    r.counters = before;
    r.tables = TrafficTables{};
    return false;
  };
  // Read in order, a read error in the first half ends the input there, so
  // a stop in the second half may never come: the read in order decides.
  if (firstReader.readError() != 0) return throwAway();
  if (secondStop) {
    r.out.write(sideOut.str());
    std::rethrow_exception(secondStop);
  }

  TrafficAccumulator& a = first.accumulator();
  TrafficAccumulator& b = second.accumulator();
  if (secondReader.readError() != 0 || !a.orderFree() || !b.orderFree() ||
      !(a.absoluteSum() + b.absoluteSum() <= 9007199254740992.0)) {
    return throwAway();
  }
  a.mergeFrom(b);
  AccountingCounters& c = r.counters;
  c.anzahlacctzeilen += sideCounters.anzahlacctzeilen;
  c.matchedacctzeilen += sideCounters.matchedacctzeilen;
  c.countDropped += sideCounters.countDropped;
  c.mindestensEiner = c.mindestensEiner || sideCounters.mindestensEiner;
  progress.finish();
  first.finish();
  r.state.readAsHalves = true;
  return true;
}

}  // namespace

void parseLogfile(const std::string& name, LogReading& r) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    r.err.write("Can't open " + name + ": " + std::strerror(error) + "\n");
    r.state.logfileError = error;
    return;
  }
  FdCloser closer{fd};
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

  struct stat info {};
  const bool known = ::fstat(fd, &info) == 0;
  if (known) r.state.logFiles.push_back(FileId{info.st_dev, info.st_ino});
  const bool regular = known && S_ISREG(info.st_mode);
  const auto size = regular ? static_cast<std::uint64_t>(info.st_size) : 0;
  ReadProgress progress(r.err, name, size, regular && r.stderrIsTerminal);

  if (regular && size >= r.state.halvesFromSize && std::thread::hardware_concurrency() > 1) {
    if (const std::uint64_t split = secondHalf(fd, size); split > 0) {
      if (readInHalves(r, fd, size, split, progress)) return;
    }
  }

  // In order, from the start (pread above left the file position alone).
  FilterStages stages(r.settings, r.state.dotMaskBits, r.counters, r.tables, r.out);
  MarkerLineReader reader(fd, kMarker,
                          regular ? bufferFor(size) : MarkerLineReader::kDefaultBufferSize);
  reader.onRead([&progress](std::uint64_t bytesRead) { progress.update(bytesRead); });
  readRecords(r.settings, r.counters, reader, stages);
  progress.finish();
  stages.finish();
  r.state.logfileError = reader.readError();
}

}  // namespace loom
