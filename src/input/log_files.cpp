#include "input/log_files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

#include "input/compression.h"
#include "input/decompressing_source.h"
#include "input/progress.h"
#include "input/slices.h"

namespace loom {

namespace {

// Told the start of each line of a log that was skipped as too long.
using LongLineNotice = std::function<void(std::uint64_t lineStart)>;

struct FdCloser {
  int fd;
  ~FdCloser() { ::close(fd); }
};

// A buffer no bigger than the input needs: small logs (and every run of the
// tests and fuzzers) are spared a large allocation.
std::size_t bufferFor(std::uint64_t bytes) {
  constexpr std::uint64_t kSmallest = 64 << 10;
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(
      bytes + 1, kSmallest, MarkerLineReader::kDefaultBufferSize));
}

// One slice of a file read on a thread of its own: its lines go to a
// consumer with sums and counts of its own until it is merged.
struct Slice {
  // The last slice (`last`) reads on to the end of the file, as a read in
  // order would.
  Slice(const LogFilesReading& r, LogLines& lines, int fd, std::uint64_t begin,
        std::uint64_t end, bool last)
      : records(lines.slice()), reader(fd, r.marker, bufferFor(end - begin)) {
    reader.readRange(begin, last ? ~std::uint64_t{0} : end - begin);
    reader.onRead([this](std::uint64_t n) { bytes = n; });
    reader.skipLinesLongerThan(r.state.lineLimit,
                               [this](std::uint64_t at) { longLines.push_back(at); });
  }
  std::unique_ptr<LineConsumer> records;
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

// A big regular file is read in slices side by side, one per core. Lines
// never cross a slice's bounds, every filter and pattern acts on each line
// alone, and the counters are sums, so only the byte totals could notice
// the different order of additions. They cannot while every count is a
// whole number and all of them together stay below 2^53: every sum is then
// exact. The first slice goes into `lines` just as a read in order puts it;
// every other slice gets sums of its own, added in the order of the slices
// while they are exact. From the first slice whose sums are not (or that
// met a read error) on, the rest of the file is read once more, in order.
// A stop in the first slice wins; one in a later slice counts only when the
// slices before it ran clean, just as the file read in order would have met
// it. Returns the errno of a read that ended the file early, 0 when it was
// read to its end.
int readInSlices(const LogFilesReading& r, LogLines& lines, int fd, std::uint64_t size,
                 const std::vector<std::uint64_t>& starts,
                 const std::function<void(std::uint64_t)>& onBytes,
                 const LongLineNotice& skipped) {
  std::vector<std::unique_ptr<Slice>> slices;
  for (std::size_t k = 1; k < starts.size(); ++k) {
    const bool last = k + 1 == starts.size();
    slices.push_back(
        std::make_unique<Slice>(r, lines, fd, starts[k], last ? size : starts[k + 1], last));
  }
  MarkerLineReader firstReader(fd, r.marker, bufferFor(starts[1]));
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
      workers.emplace_back([p = slice.get()] {
        try {
          p->records->read(p->reader);
        } catch (...) {
          p->stop = std::current_exception();
        }
      });
    }
    lines.read(firstReader);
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
        lines.addCounts(*before->records);
        tellLongLines(*before, skipped);
        if (before == slice) break;
      }
      lines.passOnStop(*slice->records);
      std::rethrow_exception(slice->stop);
    }
  }

  std::size_t merged = 0;
  for (const auto& slice : slices) {
    if (slice->reader.readError() != 0 || !lines.merge(*slice->records)) break;
    tellLongLines(*slice, skipped);
    ++merged;
  }
  if (merged == slices.size()) {
    r.state.readInSlices = true;
    return 0;
  }
  const std::uint64_t from = starts[merged + 1];
  MarkerLineReader again(fd, r.marker, bufferFor(size - from));
  again.readRange(from, ~std::uint64_t{0});
  again.onRead([&](std::uint64_t n) { onBytes(from + n); });
  again.skipLinesLongerThan(r.state.lineLimit, skipped);
  lines.read(again);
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
int readPlain(const LogFilesReading& r, LogLines& lines, int fd, bool regular,
              std::uint64_t size, const Head& head,
              const std::function<void(std::uint64_t)>& onBytes,
              const LongLineNotice& skipped) {
  if (head.error != 0 && head.bytes.empty()) return head.error;
  const unsigned slices =
      r.state.readSlices != 0 ? r.state.readSlices : std::thread::hardware_concurrency();
  // Sums that are already inexact could never take another slice's.
  if (regular && size >= r.state.slicesFromSize && slices > 1 && lines.orderFree()) {
    const std::vector<std::uint64_t> starts = sliceStarts(fd, size, slices);
    if (starts.size() > 1) {
      return readInSlices(r, lines, fd, size, starts, onBytes, skipped);
    }
  }
  // In order, from the start (pread left the file position alone).
  MarkerLineReader reader(fd, r.marker,
                          regular ? bufferFor(size) : MarkerLineReader::kDefaultBufferSize);
  reader.skipLinesLongerThan(r.state.lineLimit, skipped);
  if (!regular) reader.preload(head.bytes);
  reader.onRead(onBytes);
  lines.read(reader);
  return reader.readError();
}

struct CompressedOutcome {
  int error = 0;      // errno of a failed call, 0 when there was none
  std::string fault;  // what went wrong, empty when the file was read whole
};

// A compressed log, decoded in a thread of its own while the lines are
// read here. The progress counts the compressed bytes.
CompressedOutcome readCompressed(const LogFilesReading& r, LogLines& lines, int fd,
                                 bool regular, std::uint64_t size, Head head,
                                 Compression format,
                                 const std::function<void(std::uint64_t)>& onBytes,
                                 const LongLineNotice& skipped) {
  // Small files get small buffers; a pipe may bring any amount.
  const std::size_t chunk =
      regular ? static_cast<std::size_t>(std::clamp<std::uint64_t>(
                    size * 8, 64 << 10, DecompressingSource::kDefaultChunkSize))
              : DecompressingSource::kDefaultChunkSize;
  DecompressingSource source(fd, regular, regular ? std::string() : std::move(head.bytes),
                             format, chunk);
  MarkerLineReader reader(source, r.marker, 2 * chunk);
  reader.onRead([&](std::uint64_t) { onBytes(source.inputBytes()); });
  reader.skipLinesLongerThan(r.state.lineLimit, skipped);
  lines.read(reader);
  return CompressedOutcome{source.error(), source.fault()};
}

// A log that could not be read whole: the first errno is the one the run
// ends with; `lost` marks the reports as incomplete.
void noteFailure(LogFilesState& state, int error, bool lost) {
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

// Reads one log file into `lines`; `before` is what the progress line
// counted before it. Returns the bytes it adds to the progress total.
std::uint64_t readLogFile(const LogFilesReading& r, LogLines& lines, const std::string& name,
                          bool several, ReadProgress& progress, std::uint64_t before,
                          ReadFiles& done) {
  LogFilesState& state = r.state;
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
    lines.lineSkipped();
    noteFailure(state, 0, true);
  };

  Head head = peekHead(fd, regular);
  const Compression format = detectCompression(head.bytes);
  if (format == Compression::None) {
    // One plain log ends silently at a read error, as it always has.
    if (const int error = readPlain(r, lines, fd, regular, size, head, onBytes, skipped)) {
      if (several) {
        progress.finish();
        r.err.write("Error reading " + name + ": " + std::strerror(error) + "\n");
      }
      noteFailure(state, error, several);
    }
    return size;
  }
  const CompressedOutcome outcome =
      readCompressed(r, lines, fd, regular, size, std::move(head), format, onBytes, skipped);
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

void readLogFiles(const std::vector<std::string>& names, const LogFilesReading& r,
                  LogLines& lines) {
  const bool several = names.size() > 1;
  const bool terminal = r.stderrIsTerminal;
  ReadProgress progress(r.err, names.empty() ? std::string() : names.front(),
                        terminal ? totalSize(names) : 0, terminal);
  std::uint64_t done = 0;
  ReadFiles read;
  for (const std::string& name : names) {
    done += readLogFile(r, lines, name, several, progress, done, read);
  }
  progress.finish();
}

}  // namespace loom
