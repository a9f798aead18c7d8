// The streaming reader must hand out exactly the lines that hold the
// marker, whatever the buffer size and however read(2) splits the input.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <cstring>
#include <functional>
#include <random>
#include <thread>
#include <unistd.h>

#include "input/byte_source.h"
#include "input/marker_line_reader.h"
#include "support/test_support.h"

namespace {

using loom::MarkerLineReader;

const std::string kMarker = "ACCT: INET:";

// A literal with its NUL bytes, without the terminating one.
template <std::size_t N>
std::string withNuls(const char (&text)[N]) {
  return std::string(text, N - 1);
}

// Lines split at "\n" (the last may lack it), those with the marker.
std::vector<std::string> expectedLines(const std::string& input) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < input.size()) {
    std::size_t nl = input.find('\n', start);
    std::size_t end = nl == std::string::npos ? input.size() : nl;
    std::string line = input.substr(start, end - start);
    if (line.find(kMarker) != std::string::npos) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

using SetUp = std::function<void(MarkerLineReader&)>;

std::vector<std::string> readAll(int fd, std::size_t bufferSize, const SetUp& setUp = {}) {
  MarkerLineReader reader(fd, kMarker, bufferSize);
  if (setUp) setUp(reader);
  std::vector<std::string> lines;
  std::string_view line;
  while (reader.next(line)) lines.emplace_back(line);
  EXPECT_FALSE(reader.next(line)) << "stays at the end";
  return lines;
}

// Feeds `input` through a pipe in chunks of `chunk` bytes, so that reads
// return short counts at every possible place.
std::vector<std::string> readThroughPipe(const std::string& input, std::size_t chunk,
                                         std::size_t bufferSize, const SetUp& setUp = {}) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  std::thread writer([&] {
    for (std::size_t i = 0; i < input.size(); i += chunk) {
      const std::size_t n = std::min(chunk, input.size() - i);
      EXPECT_EQ(::write(fds[1], input.data() + i, n), static_cast<ssize_t>(n));
    }
    ::close(fds[1]);
  });
  std::vector<std::string> lines = readAll(fds[0], bufferSize, setUp);
  writer.join();
  ::close(fds[0]);
  return lines;
}

std::string randomLog(unsigned seed) {
  // Few letters, many of the marker's own, so partial markers abound.
  const std::string alphabet = "ACTINE: \nx\r";
  std::mt19937 gen(seed);
  std::string s;
  for (int i = 0; i < 1200; ++i) {
    if (gen() % 40 == 0) {
      s += kMarker;
    } else {
      s += alphabet[gen() % alphabet.size()];
    }
  }
  return s;
}

TEST(MarkerLineReader, HandsOutExactlyTheMarkerLines) {
  std::vector<std::string> inputs = {
      "",
      "\n\n",
      "ACCT: INET:",
      "ACCT: INET:\n",
      "no marker\nACCT: INET\nACCT:INET:\n",
      "a\nx ACCT: INET: y\n\nACCT: INET:ACCT: INET: twice\nlast ACCT: INET:",
      "ACCT: INET: CRLF\r\n\r\nACCT: INET:\r\n",
      withNuls("nul\0 ACCT: INET: \0\xff\xfe\n\0\n"),
      std::string(100, 'x') + "ACCT: INET:" + std::string(100, 'y') + "\n" + std::string(50, 'z'),
  };
  for (unsigned seed = 1; seed <= 12; ++seed) inputs.push_back(randomLog(seed));

  for (const std::string& input : inputs) {
    const std::vector<std::string> want = expectedLines(input);
    for (std::size_t bufferSize : {std::size_t{1}, std::size_t{12}, std::size_t{13},
                                   std::size_t{31}, MarkerLineReader::kDefaultBufferSize}) {
      for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
        EXPECT_EQ(readThroughPipe(input, chunk, bufferSize), want)
            << "buffer " << bufferSize << " chunk " << chunk << " input "
            << input.substr(0, 60);
      }
    }
  }
}

// Markers and line ends on either side of a 64-byte boundary (where a
// wide search would split the buffer), lines ending at the end of the
// input, and the marker's first and last bytes at the marker's distance
// without the marker between them.
struct EdgeCase {
  std::size_t at;      // where the marker line starts
  std::string before;  // the line before it, with its "\n" (may be empty)
  std::string line;    // the marker line, without "\n"
  bool lineEnd;        // whether the input ends with "\n"
};

std::vector<EdgeCase> edgeCases() {
  std::vector<EdgeCase> cases;
  const std::string fake = "A" + std::string(kMarker.size() - 2, '-') + ":";
  for (std::size_t at : {0, 1, 53, 54, 55, 62, 63, 64, 65, 117, 118, 127, 128, 129, 191, 192}) {
    const std::string filler = at == 0 ? "" : std::string(at - 1, 'f') + "\n";
    cases.push_back({at, filler, kMarker, true});
    cases.push_back({at, filler, kMarker, false});
    cases.push_back({at, filler, fake + " " + kMarker + " tail", true});
    cases.push_back({at, filler, std::string(at % 7, 'x') + kMarker, false});
    // A line end right where a marker would be cut by the block edge.
    cases.push_back({at, filler, "ACCT: IN", true});
  }
  return cases;
}

TEST(MarkerLineReader, MarkersAndLineEndsAtBlockEdges) {
  for (const EdgeCase& c : edgeCases()) {
    for (const std::string& after : {std::string(), std::string(200, 'a') + "\n" + kMarker}) {
      std::string input = c.before + c.line + (c.lineEnd || !after.empty() ? "\n" : "") + after;
      const std::vector<std::string> want = expectedLines(input);
      for (std::size_t bufferSize : {std::size_t{64}, std::size_t{75}, std::size_t{140},
                                     MarkerLineReader::kDefaultBufferSize}) {
        EXPECT_EQ(readThroughPipe(input, 4096, bufferSize), want)
            << "at " << c.at << " buffer " << bufferSize << " line " << c.line;
      }
    }
  }
}

// Long enough to span many 64-byte blocks.
TEST(MarkerLineReader, LongRandomLogsGiveTheSameLinesAsLineByLine) {
  for (unsigned seed = 100; seed < 140; ++seed) {
    std::string input;
    std::mt19937 gen(seed);
    while (input.size() < 20000) input += randomLog(gen());
    const std::vector<std::string> want = expectedLines(input);
    EXPECT_EQ(readThroughPipe(input, 8192, MarkerLineReader::kDefaultBufferSize), want) << seed;
    EXPECT_EQ(readThroughPipe(input, 8192, 100), want) << seed;
  }
}

TEST(MarkerLineReader, ReadErrorEndsTheInputLikeEndOfFile) {
  loomtest::TempDir dir;
  const int fd = ::open(dir.path().c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  MarkerLineReader reader(fd, kMarker);
  std::string_view line;
  EXPECT_FALSE(reader.next(line));
  EXPECT_EQ(reader.readError(), EISDIR);
  ::close(fd);
}

// Hands out a text in pieces of a fixed size, then 0 or -1.
class PiecesSource final : public loom::ByteSource {
 public:
  PiecesSource(std::string text, std::size_t piece, ssize_t end)
      : text_(std::move(text)), piece_(piece), end_(end) {}
  ssize_t read(char* buf, std::size_t size) override {
    if (at_ == text_.size()) return end_;
    const std::size_t n = std::min({size, piece_, text_.size() - at_});
    std::memcpy(buf, text_.data() + at_, n);
    at_ += n;
    return static_cast<ssize_t>(n);
  }

 private:
  std::string text_;
  std::size_t piece_;
  std::size_t at_ = 0;
  ssize_t end_;
};

TEST(MarkerLineReader, FromASourceTheLineCutByAFaultIsLost) {
  const std::string input = "x ACCT: INET: 1\nACCT: INET: 2\nno\nACCT: INET: cut";
  for (std::size_t piece : {std::size_t{1}, std::size_t{5}, std::size_t{4096}}) {
    for (std::size_t bufferSize : {std::size_t{12}, MarkerLineReader::kDefaultBufferSize}) {
      std::vector<std::string> atEnd, atFault;
      std::string_view line;
      PiecesSource whole(input, piece, 0);
      MarkerLineReader r1(whole, kMarker, bufferSize);
      while (r1.next(line)) atEnd.emplace_back(line);
      PiecesSource damaged(input, piece, -1);
      MarkerLineReader r2(damaged, kMarker, bufferSize);
      while (r2.next(line)) atFault.emplace_back(line);
      EXPECT_FALSE(r2.next(line));
      EXPECT_EQ(atEnd, expectedLines(input)) << piece;
      EXPECT_EQ(atFault, (std::vector<std::string>{"x ACCT: INET: 1", "ACCT: INET: 2"}));
      EXPECT_EQ(r2.readError(), 0);
    }
  }
}

// Bytes taken from a pipe to look at come first, then the pipe.
TEST(MarkerLineReader, PreloadedBytesComeFirst) {
  const std::string input = "ACCT: INET: a\nb\nc ACCT: INET:\n";
  for (std::size_t split : {std::size_t{0}, std::size_t{4}, std::size_t{14}, input.size()}) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], input.data() + split, input.size() - split),
              static_cast<ssize_t>(input.size() - split));
    ::close(fds[1]);
    MarkerLineReader reader(fds[0], kMarker, 12);
    reader.preload(std::string_view(input).substr(0, split));
    std::vector<std::string> lines;
    std::string_view line;
    while (reader.next(line)) lines.emplace_back(line);
    EXPECT_EQ(lines, expectedLines(input)) << split;
    ::close(fds[0]);
  }
}

// ---------------------------------------------------------------------------
// Lines past the line limit

// What a reader with the line limit `limit` must give: the marker lines no
// longer than it, and the start of every longer line, marker or not.
struct Limited {
  std::vector<std::string> lines;
  std::vector<std::uint64_t> skipped;
  bool operator==(const Limited&) const = default;
};

Limited expectedWithLimit(const std::string& input, std::size_t limit) {
  Limited want;
  std::size_t start = 0;
  while (start < input.size()) {
    const std::size_t nl = input.find('\n', start);
    const std::size_t end = nl == std::string::npos ? input.size() : nl;
    const std::string line = input.substr(start, end - start);
    if (line.size() > limit) {
      want.skipped.push_back(start);
    } else if (line.find(kMarker) != std::string::npos) {
      want.lines.push_back(line);
    }
    start = end + 1;
  }
  return want;
}

constexpr std::size_t kLimit = 32;

std::string markerLine(std::size_t length, char fill = 'x') {
  return kMarker + std::string(length - kMarker.size(), fill);
}

// Lines of every length around the limit, the marker at either end or
// missing, a few of them far longer than any buffer below.
std::string randomLongLineLog(unsigned seed) {
  std::mt19937 gen(seed);
  std::string s;
  for (int i = 0; i < 300; ++i) {
    std::size_t length = gen() % 4 == 0 ? gen() % 200 : kLimit - 3 + gen() % 6;
    if (gen() % 50 == 0) length = 400;
    std::string line(length, gen() % 2 ? 'a' : 'C');
    if (length >= kMarker.size() && gen() % 3 != 0) {
      line.replace(gen() % 2 ? 0 : length - kMarker.size(), kMarker.size(), kMarker);
    }
    s += line;
    if (i < 299 || gen() % 2) s += "\n";
  }
  return s;
}

TEST(MarkerLineReader, SkipsLinesPastTheLimitAndNamesWhereTheyStart) {
  const std::string atLimit = markerLine(kLimit), over = markerLine(kLimit + 1);
  std::vector<std::string> inputs = {
      atLimit + "\n",
      atLimit,
      over + "\n",
      over,
      "ACCT: INET: a\n" + over + "\nACCT: INET: b\n" + atLimit + "\n",
      // The marker only after the limit, and a line without any marker.
      std::string(kLimit, 'x') + kMarker + "\nACCT: INET: c\n",
      std::string(kLimit + 1, '\0') + "\nACCT: INET: d\n",
      // Several in a row, and one far longer than every buffer.
      over + "\n" + over + "\n" + over + "\nACCT: INET: e",
      "ACCT: INET: f\n" + markerLine(300, 'y') + "ACCT: INET:\nACCT: INET: g\n",
      "ACCT: INET: h\n" + std::string(300, 'z'),
  };
  for (unsigned seed = 1; seed <= 6; ++seed) inputs.push_back(randomLongLineLog(seed));

  for (const std::string& input : inputs) {
    const Limited want = expectedWithLimit(input, kLimit);
    for (std::size_t bufferSize :
         {std::size_t{1}, std::size_t{13}, std::size_t{33}, std::size_t{100},
          MarkerLineReader::kDefaultBufferSize}) {
      for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
        Limited got;
        std::size_t largest = 0;
        got.lines = readThroughPipe(input, chunk, bufferSize, [&](MarkerLineReader& r) {
          r.skipLinesLongerThan(kLimit, [&](std::uint64_t at) { got.skipped.push_back(at); });
          r.onRead([&](std::uint64_t) { largest = std::max(largest, r.bufferCapacity()); });
        });
        EXPECT_EQ(got, want) << "buffer " << bufferSize << " chunk " << chunk << " input "
                             << input.substr(0, 60);
        EXPECT_LE(largest, kLimit + 1) << "buffer " << bufferSize;
      }
    }
  }
}

// Gives `zeros` zero bytes, then `text`, as a stream without end of lines
// (or /dev/zero) would.
class ZerosSource final : public loom::ByteSource {
 public:
  ZerosSource(std::uint64_t zeros, std::string text) : zeros_(zeros), text_(std::move(text)) {}
  ssize_t read(char* buf, std::size_t size) override {
    if (zeros_ > 0) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, zeros_));
      std::memset(buf, 0, n);
      zeros_ -= n;
      return static_cast<ssize_t>(n);
    }
    const std::size_t n = std::min(size, text_.size() - at_);
    std::memcpy(buf, text_.data() + at_, n);
    at_ += n;
    return static_cast<ssize_t>(n);
  }

 private:
  std::uint64_t zeros_;
  std::string text_;
  std::size_t at_ = 0;
};

// 64 MiB without a line end never take the buffer past the limit, from a
// decoder as from a file, and the reader finds the lines that follow.
TEST(MarkerLineReader, InputWithoutLineEndsKeepsTheBufferAtTheLimit) {
  constexpr std::size_t limit = std::size_t{1} << 20;
  constexpr std::uint64_t zeros = std::uint64_t{64} << 20;
  const std::string after = "\nACCT: INET: after\n";
  std::vector<std::uint64_t> skipped;
  std::size_t largest = 0;
  std::vector<std::string> lines;
  std::string_view line;

  ZerosSource source(zeros, after);
  MarkerLineReader fromSource(source, kMarker);
  fromSource.skipLinesLongerThan(limit, [&](std::uint64_t at) { skipped.push_back(at); });
  fromSource.onRead([&](std::uint64_t) {
    largest = std::max(largest, fromSource.bufferCapacity());
  });
  while (fromSource.next(line)) lines.emplace_back(line);
  EXPECT_EQ(lines, std::vector<std::string>{"ACCT: INET: after"});
  EXPECT_EQ(skipped, std::vector<std::uint64_t>{0});
  EXPECT_LE(largest, limit + 1);

  const int fd = ::open("/dev/zero", O_RDONLY);
  ASSERT_GE(fd, 0);
  MarkerLineReader fromFile(fd, kMarker);
  fromFile.readRange(4096, zeros);
  skipped.clear();
  largest = 0;
  fromFile.skipLinesLongerThan(limit, [&](std::uint64_t at) { skipped.push_back(at); });
  fromFile.onRead([&](std::uint64_t) { largest = std::max(largest, fromFile.bufferCapacity()); });
  EXPECT_FALSE(fromFile.next(line));
  EXPECT_EQ(skipped, std::vector<std::uint64_t>{4096}) << "the offset counts in the file";
  EXPECT_LE(largest, limit + 1);
  ::close(fd);
}

// Preloaded bytes are the start of the input: offsets count them.
TEST(MarkerLineReader, OffsetsOfLongLinesCountPreloadedBytes) {
  const std::string input = "ACCT: INET: a\n" + markerLine(kLimit + 5) + "\nACCT: INET: b\n";
  for (std::size_t split : {std::size_t{0}, std::size_t{3}, std::size_t{20}, kLimit + 1}) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], input.data() + split, input.size() - split),
              static_cast<ssize_t>(input.size() - split));
    ::close(fds[1]);
    MarkerLineReader reader(fds[0], kMarker, 16);
    std::vector<std::uint64_t> skipped;
    reader.skipLinesLongerThan(kLimit, [&](std::uint64_t at) { skipped.push_back(at); });
    reader.preload(std::string_view(input).substr(0, split));
    std::vector<std::string> lines;
    std::string_view line;
    while (reader.next(line)) lines.emplace_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"ACCT: INET: a", "ACCT: INET: b"})) << split;
    EXPECT_EQ(skipped, std::vector<std::uint64_t>{14}) << split;
    ::close(fds[0]);
  }
}

}  // namespace
