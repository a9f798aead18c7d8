// parseLogfile: one pass over the router's log, from the accounting lines
// through the router, date, drop and account stages into the tables.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

#include "accounting/record_reader.h"
#include "input/compression.h"
#include "input/decompressing_source.h"
#include "accounting/endpoint.h"
#include "accounting/field_cutter.h"
#include "accounting/filter_stages.h"
#include "accounting/line_pattern.h"
#include "input/marker_line_reader.h"
#include "input/progress.h"
#include "input/slices.h"
#include "accounting/rfc3339_stamp.h"
#include "config/text_value.h"
#include "output/sink.h"

namespace loom {

namespace {

constexpr std::string_view kMarker = "ACCT: INET:";

// Whether `text` is the short `word`, compared byte by byte: for a few
// bytes a call to memcmp costs more than the comparison.
template <std::size_t N>
bool isWord(std::string_view text, const char (&word)[N]) {
  if (text.size() != N - 1) return false;
  bool same = true;
  for (std::size_t i = 0; i + 1 < N; ++i) same &= text[i] == word[i];
  return same;
}

std::string_view interfaceKey(std::string_view text) {
  return isWord(text, "0") ? kBrickInterface : text;
}

// The service key: FTP data (port 20) counts as FTP (21), and every
// connection from an NNTP port (119) as NNTP.
std::string_view serviceKey(std::string_view srcPort, std::string_view destPort) {
  if (isWord(srcPort, "20")) destPort = "21";
  if (isWord(destPort, "20")) destPort = "21";
  if (isWord(srcPort, "119")) destPort = "119";
  return destPort;
}

// The hour of a timestamp field "HH:MM:SS", -1 when it has another form.
int hourOf(std::string_view time) {
  if (time.size() < 3 || time[2] != ':') return -1;
  const unsigned tens = static_cast<unsigned char>(time[0] - '0');
  const unsigned ones = static_cast<unsigned char>(time[1] - '0');
  if (tens > 9 || ones > 9) return -1;
  const int hour = static_cast<int>(tens * 10 + ones);
  return hour < 24 ? hour : -1;
}

// Told the start of each line of a log that was skipped as too long.
using LongLineNotice = std::function<void(std::uint64_t lineStart)>;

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

    // The fields lie in the line, whose bytes around them may be loaded.
    const AddressedEndpoint src = readEndpoint(felder[kSourceField], zeile);
    const AddressedEndpoint dest = readEndpoint(felder[kDestinationField], zeile);
    const double connectionsumme = numericValue(felder[kFirstBytesField], zeile) +
                                   numericValue(felder[kSecondBytesField], zeile);
    // Both stages test the same two numbers.
    const std::uint32_t aktSrc = src.ip;
    const std::uint32_t aktDest = dest.ip;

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
    eintrag.HOUR = hourOf(felder[kTimeField]);
    eintrag.quadsRead = true;
    eintrag.srcIsQuad = src.quad;
    eintrag.destIsQuad = dest.quad;
    eintrag.srcQuad = src.ip;
    eintrag.destQuad = dest.ip;
    stages.noteMatched(eintrag);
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

// One slice of a file read on a thread of its own: it counts, sums and
// writes on its own until it is merged.
struct Slice {
  // The last slice (`last`) reads on to the end of the file, as a read in
  // order would.
  Slice(LogReading& r, int fd, std::uint64_t begin, std::uint64_t end, bool last)
      : stages(r.settings, r.keep, r.state.dotMaskBits, counters, tables, out),
        reader(fd, kMarker, bufferFor(end - begin)) {
    reader.readRange(begin, last ? ~std::uint64_t{0} : end - begin);
    reader.onRead([this](std::uint64_t n) { bytes = n; });
    reader.skipLinesLongerThan(r.state.lineLimit,
                               [this](std::uint64_t at) { longLines.push_back(at); });
  }
  AccountingCounters counters;
  TrafficTables tables;
  StringSink out;
  FilterStages stages;
  MarkerLineReader reader;
  std::atomic<std::uint64_t> bytes{0};
  std::exception_ptr stop;
  // Told only once the slice's lines are taken, so that a slice read once
  // more in order names none of them twice.
  std::vector<std::uint64_t> longLines;
};

void tellLongLines(const Slice& slice, const LongLineNotice& skipped) {
  for (std::uint64_t at : slice.longLines) skipped(at);
}

// The skipped lines are counted as they are told, not here.
void addCounters(AccountingCounters& to, const AccountingCounters& from) {
  to.anzahlacctzeilen += from.anzahlacctzeilen;
  to.matchedacctzeilen += from.matchedacctzeilen;
  to.countDropped += from.countDropped;
  to.mindestensEiner = to.mindestensEiner || from.mindestensEiner;
}

// A big regular file is read in slices side by side, one per core. Lines
// never cross a slice's bounds, every filter and pattern acts on each line
// alone, and the counters are sums, so only the byte totals could notice
// the different order of additions. They cannot while every count is a
// whole number and all of them together stay below 2^53: every sum is then
// exact. The first slice goes into `stages` just as a read in order puts it;
// every other slice gets sums of its own, added in the order of the slices
// while they are exact. From the first slice whose sums are not (or that
// met a read error) on, the rest of the file is read once more, in order.
// A stop in the first slice wins; one in a later slice counts only when the
// slices before it ran clean, just as the file read in order would have met
// it. Returns the errno of a read that ended the file early, 0 when it was
// read to its end.
int readInSlices(LogReading& r, int fd, std::uint64_t size,
                 const std::vector<std::uint64_t>& starts, FilterStages& stages,
                 const std::function<void(std::uint64_t)>& onBytes,
                 const LongLineNotice& skipped) {
  std::vector<std::unique_ptr<Slice>> slices;
  for (std::size_t k = 1; k < starts.size(); ++k) {
    const bool last = k + 1 == starts.size();
    slices.push_back(std::make_unique<Slice>(r, fd, starts[k], last ? size : starts[k + 1], last));
  }
  MarkerLineReader firstReader(fd, kMarker, bufferFor(starts[1]));
  firstReader.readRange(0, starts[1]);
  firstReader.onRead([&](std::uint64_t n) {
    for (const auto& slice : slices) n += slice->bytes;
    onBytes(n);
  });
  firstReader.skipLinesLongerThan(r.state.lineLimit, skipped);

  std::vector<std::thread> workers;
  auto joinAll = [&workers] {
    for (std::thread& w : workers) w.join();
  };
  try {
    for (const auto& slice : slices) {
      workers.emplace_back([&r, p = slice.get()] {
        try {
          readRecords(r.settings, p->counters, p->reader, p->stages);
        } catch (...) {
          p->stop = std::current_exception();
        }
      });
    }
    readRecords(r.settings, r.counters, firstReader, stages);
  } catch (...) {
    joinAll();
    throw;
  }
  joinAll();
  // Read in order, a read error in the first slice ends the input there, so
  // the other slices are never reached.
  if (firstReader.readError() != 0) return firstReader.readError();
  for (const auto& slice : slices) {
    if (slice->reader.readError() != 0) break;
    if (slice->stop) {
      // The slices before it ran clean: in order, their lines come first.
      for (const auto& before : slices) {
        addCounters(r.counters, before->counters);
        tellLongLines(*before, skipped);
        if (before == slice) break;
      }
      r.out.write(slice->out.str());
      std::rethrow_exception(slice->stop);
    }
  }

  TrafficAccumulator& sums = stages.accumulator();
  std::size_t merged = 0;
  for (const auto& slice : slices) {
    TrafficAccumulator& next = slice->stages.accumulator();
    if (slice->reader.readError() != 0 || !sums.orderFree() || !next.orderFree() ||
        !(sums.absoluteSum() + next.absoluteSum() <= 9007199254740992.0)) {
      break;
    }
    sums.mergeFrom(next);
    addCounters(r.counters, slice->counters);
    tellLongLines(*slice, skipped);
    ++merged;
  }
  if (merged == slices.size()) {
    r.state.readInSlices = true;
    return 0;
  }
  const std::uint64_t from = starts[merged + 1];
  MarkerLineReader again(fd, kMarker, bufferFor(size - from));
  again.readRange(from, ~std::uint64_t{0});
  again.onRead([&](std::uint64_t n) { onBytes(from + n); });
  again.skipLinesLongerThan(r.state.lineLimit, skipped);
  readRecords(r.settings, r.counters, again, stages);
  return again.readError();
}

// The first bytes of a log, enough to tell a compressed one. A regular file
// is looked at with pread and keeps its position; from a pipe the bytes are
// taken and must be handed on to whatever reads it.
struct Head {
  std::string bytes;
  int error = 0;  // errno of a failed read from a pipe
};

Head peekHead(int fd, bool regular) {
  Head head;
  char buf[kCompressionHeadSize];
  if (regular) {
    // A failed read shows again when the file is read.
    const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
    if (n > 0) head.bytes.assign(buf, static_cast<std::size_t>(n));
    return head;
  }
  while (head.bytes.size() < sizeof buf) {
    const ssize_t n = ::read(fd, buf, sizeof buf - head.bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) head.error = errno;
    if (n <= 0) break;
    head.bytes.append(buf, static_cast<std::size_t>(n));
  }
  return head;
}

// A plain log: in slices at once when it is big enough, else in order.
// Returns the errno of a read that ended it early.
int readPlain(LogReading& r, int fd, bool regular, std::uint64_t size, const Head& head,
              FilterStages& stages, const std::function<void(std::uint64_t)>& onBytes,
              const LongLineNotice& skipped) {
  if (head.error != 0 && head.bytes.empty()) return head.error;
  const unsigned slices =
      r.state.readSlices != 0 ? r.state.readSlices : std::thread::hardware_concurrency();
  // Sums that are already inexact could never take another slice's.
  if (regular && size >= r.state.slicesFromSize && slices > 1 &&
      stages.accumulator().orderFree()) {
    const std::vector<std::uint64_t> starts = sliceStarts(fd, size, slices);
    if (starts.size() > 1) {
      return readInSlices(r, fd, size, starts, stages, onBytes, skipped);
    }
  }
  // In order, from the start (pread left the file position alone).
  MarkerLineReader reader(fd, kMarker,
                          regular ? bufferFor(size) : MarkerLineReader::kDefaultBufferSize);
  reader.skipLinesLongerThan(r.state.lineLimit, skipped);
  if (!regular) reader.preload(head.bytes);
  reader.onRead(onBytes);
  readRecords(r.settings, r.counters, reader, stages);
  return reader.readError();
}

struct CompressedOutcome {
  int error = 0;      // errno of a failed call, 0 when there was none
  std::string fault;  // what went wrong, empty when the file was read whole
};

// A compressed log, decoded in a thread of its own while the records are
// read here. The progress counts the compressed bytes.
CompressedOutcome readCompressed(LogReading& r, int fd, bool regular, std::uint64_t size,
                                 Head head, Compression format, FilterStages& stages,
                                 const std::function<void(std::uint64_t)>& onBytes,
                                 const LongLineNotice& skipped) {
  // Small files get small buffers; a pipe may bring any amount.
  const std::size_t chunk =
      regular ? static_cast<std::size_t>(std::clamp<std::uint64_t>(
                    size * 8, 64 << 10, DecompressingSource::kDefaultChunkSize))
              : DecompressingSource::kDefaultChunkSize;
  DecompressingSource source(fd, regular, regular ? std::string() : std::move(head.bytes),
                             format, chunk);
  MarkerLineReader reader(source, kMarker, 2 * chunk);
  reader.onRead([&](std::uint64_t) { onBytes(source.inputBytes()); });
  reader.skipLinesLongerThan(r.state.lineLimit, skipped);
  readRecords(r.settings, r.counters, reader, stages);
  return CompressedOutcome{source.error(), source.fault()};
}

// A log that could not be read whole: the first errno is the one the run
// ends with; `lost` marks the reports as incomplete.
void noteFailure(AccountingState& state, int error, bool lost) {
  if (state.logfileError == 0) state.logfileError = error;
  if (lost) state.inputLost = true;
}

// A file whose bytes are the same each time it is read, and so may be
// named twice (`brick.log.1 brick.log*`); a pipe or terminal gives new bytes.
bool readsTheSameTwice(const struct stat& info) {
  return S_ISREG(info.st_mode) || S_ISBLK(info.st_mode);
}

// The files already read, by identity, with the name they were read under.
using ReadFiles = std::vector<std::pair<FileId, std::string>>;

// Reads one log file into `stages`; `before` is what the progress line
// counted before it. Returns the bytes it adds to the progress total.
std::uint64_t readLogFile(LogReading& r, const std::string& name, bool several,
                          FilterStages& stages, ReadProgress& progress, std::uint64_t before,
                          ReadFiles& done) {
  AccountingState& state = r.state;
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    progress.finish();
    r.err.write("Can't open " + name + ": " + std::strerror(error) + "\n");
    noteFailure(state, error, several);
    return 0;
  }
  FdCloser closer{fd};
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

  struct stat info {};
  const bool known = ::fstat(fd, &info) == 0;
  if (known && readsTheSameTwice(info)) {
    const FileId id{info.st_dev, info.st_ino};
    const auto first = std::find_if(done.begin(), done.end(),
                                    [&id](const auto& file) { return file.first == id; });
    if (first != done.end()) {
      // Its lines are in the sums already; twice they would double them.
      progress.finish();
      r.err.write(name + " is the same file as " + first->second + "; read once\n");
      return 0;
    }
    done.emplace_back(id, name);
  }
  if (known) state.logFiles.push_back(FileId{info.st_dev, info.st_ino});
  const bool regular = known && S_ISREG(info.st_mode);
  const auto size = regular ? static_cast<std::uint64_t>(info.st_size) : 0;
  progress.file(name);
  auto onBytes = [&progress, before](std::uint64_t n) { progress.update(before + n); };
  // A line skipped as too long costs the reports its records, like a read
  // error. In a compressed log the offset counts the decoded bytes.
  auto skipped = [&](std::uint64_t at) {
    progress.finish();
    r.err.write(name + ": line at byte " + std::to_string(at) + " is longer than " +
                std::to_string(state.lineLimit) + " bytes; skipped\n");
    ++r.counters.overlongLines;
    noteFailure(state, 0, true);
  };

  Head head = peekHead(fd, regular);
  const Compression format = detectCompression(head.bytes);
  if (format == Compression::None) {
    // One plain log ends silently at a read error, as it always has.
    if (const int error = readPlain(r, fd, regular, size, head, stages, onBytes, skipped)) {
      if (several) {
        progress.finish();
        r.err.write("Error reading " + name + ": " + std::strerror(error) + "\n");
      }
      noteFailure(state, error, several);
    }
    return size;
  }
  const CompressedOutcome outcome =
      readCompressed(r, fd, regular, size, std::move(head), format, stages, onBytes, skipped);
  if (!outcome.fault.empty()) {
    progress.finish();
    r.err.write("Error reading " + name + ": " + outcome.fault + "\n");
    noteFailure(state, outcome.error, true);
  }
  return size;
}

// The progress line's total: the sizes of the regular files among the logs,
// each file once however often it is named.
std::uint64_t totalSize(const std::vector<std::string>& names) {
  std::uint64_t total = 0;
  std::vector<FileId> counted;
  for (const std::string& name : names) {
    struct stat info {};
    if (::stat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      const FileId id{info.st_dev, info.st_ino};
      if (std::find(counted.begin(), counted.end(), id) != counted.end()) continue;
      counted.push_back(id);
      total += static_cast<std::uint64_t>(info.st_size);
    }
  }
  return total;
}

}  // namespace

void parseLogfile(const std::vector<std::string>& names, LogReading& r) {
  const bool several = names.size() > 1;
  const bool terminal = r.stderrIsTerminal;
  ReadProgress progress(r.err, names.empty() ? std::string() : names.front(),
                        terminal ? totalSize(names) : 0, terminal);

  // The files are one log: one set of sums and counters over all of them.
  FilterStages stages(r.settings, r.keep, r.state.dotMaskBits, r.counters, r.tables, r.out);
  std::uint64_t done = 0;
  ReadFiles read;
  for (const std::string& name : names) {
    done += readLogFile(r, name, several, stages, progress, done, read);
  }
  progress.finish();
  stages.finish();
}

}  // namespace loom
