// Several log files and compressed logs in whole runs: read in order as one
// log, compressed ones giving exactly the reports of their plain text, and
// a file that cannot be read whole named on standard error, the reports of
// the rest written, and the run ending with a non-zero status.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <optional>
#include <thread>

#include "input/compression.h"
#include "support/test_support.h"

namespace {

using loom::Compression;
using loomtest::acctLine;
using loomtest::compressed;
using loomtest::InProcessRun;
using loomtest::kNoRecordLog;
using loomtest::kNoRecordMessage;
using loomtest::readFile;
using loomtest::writeFile;

const std::string kConfig =
    "NETS_TO_ACCOUNT = 192.168.1.0/24\nNETS_TO_DROP = 172.16.0.0:255.240.0.0\n"
    "BRICK_NAME = gw1\nOUTPUT_FORMAT = BOTH\nOUTPUT_LEVEL = LONG\nSERVICES_WATERMARK = 1\n"
    "RESOLVE_SRC_IP = NO\nRESOLVE_DEST_IP = NO\n";

const std::string& exampleLog() {
  static const std::string log = readFile(LOOM_TEST_DATA_DIR "/../examples/router.log");
  return log;
}

// Lines [from, to) of a text, with their line ends.
std::string lines(const std::string& text, std::size_t from, std::size_t to) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < from && start != std::string::npos; ++i) {
    start = text.find('\n', start) + 1;
  }
  std::size_t end = start;
  for (std::size_t i = from; i < to && end < text.size(); ++i) end = text.find('\n', end) + 1;
  return text.substr(start, end - start);
}

struct LogFile {
  std::string name;
  std::optional<std::string> content;  // none: the file does not exist
};

struct Outcome {
  int status = -1;
  std::string out, err, runLog, text, html;
  loom::Counters counters;
  bool readAsHalves = false;
};

// A whole run over the files in this order; the temp dir in standard error
// reads "DIR".
Outcome runOn(const std::vector<LogFile>& files,
              std::function<void(loom::RunContext&)> prepare = {}) {
  InProcessRun r(std::vector<std::string>{});
  const std::string conf = r.dir.file("loom.conf");
  writeFile(conf, kConfig + "OUTPUT_TEXT_FILENAME = " + r.dir.file("r.txt") +
                      "\nOUTPUT_HTML_FILENAME = " + r.dir.file("r.html") + "\n");
  r.args = {"-c", conf};
  for (const LogFile& f : files) {
    if (f.content) writeFile(r.dir.file(f.name), *f.content);
    r.args.push_back(r.dir.file(f.name));
  }
  r.prepare = std::move(prepare);
  Outcome o;
  o.status = r.run();
  o.out = r.out.str();
  o.err = r.err.str();
  for (std::size_t at; (at = o.err.find(r.dir.path())) != std::string::npos;) {
    o.err.replace(at, r.dir.path().size(), "DIR");
  }
  o.runLog = r.runLog();
  if (loomtest::fileExists(r.dir.file("r.txt"))) o.text = readFile(r.dir.file("r.txt"));
  if (loomtest::fileExists(r.dir.file("r.html"))) o.html = readFile(r.dir.file("r.html"));
  o.counters = r.ctx->counters;
  o.readAsHalves = r.ctx->accounting.readInSlices;
  return o;
}

Outcome runOn(const std::string& plainLog) { return runOn({{"router.log", plainLog}}); }

// Everything but standard error and the status.
void expectSameReports(const Outcome& got, const Outcome& want, const std::string& what) {
  EXPECT_EQ(got.out, want.out) << what;
  EXPECT_EQ(got.runLog, want.runLog) << what;
  EXPECT_TRUE(got.text == want.text) << what;
  EXPECT_TRUE(got.html == want.html) << what;
  EXPECT_EQ(got.counters.anzahlacctzeilen, want.counters.anzahlacctzeilen) << what;
  EXPECT_EQ(got.counters.matchedacctzeilen, want.counters.matchedacctzeilen) << what;
}

void expectSame(const Outcome& got, const Outcome& want, const std::string& what) {
  EXPECT_EQ(got.status, want.status) << what;
  EXPECT_EQ(got.err, want.err) << what;
  expectSameReports(got, want, what);
}

const Compression kFormats[] = {Compression::Gzip, Compression::Zstd, Compression::Xz,
                                Compression::Bzip2};

TEST(CompressedLog, ReportsAsFromThePlainLog) {
  const Outcome plain = runOn(exampleLog());
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_GT(plain.counters.matchedacctzeilen, 0u);
  for (Compression f : kFormats) {
    for (std::size_t pieces : {1, 3}) {
      // The name says nothing; the content decides.
      const Outcome got = runOn({{"router.log", compressed(f, exampleLog(), pieces)}});
      expectSame(got, plain, loom::compressionName(f) + std::string(" x") +
                                 std::to_string(pieces));
    }
  }
}

TEST(CompressedLog, EmptyOneStopsLikeAnEmptyLog) {
  const Outcome empty = runOn("");
  EXPECT_EQ(empty.status, 255);
  EXPECT_EQ(empty.err, kNoRecordMessage);
  for (Compression f : kFormats) {
    expectSame(runOn({{"router.log", compressed(f, "")}}), empty, loom::compressionName(f));
  }
}

TEST(SeveralLogFiles, MixedCompressionReadsAsOneLog) {
  const std::string& log = exampleLog();
  const Outcome whole = runOn(log);
  const std::string a = lines(log, 0, 60), b = lines(log, 60, 130), c = lines(log, 130, 1000);
  ASSERT_EQ(a + b + c, log);
  const std::vector<std::vector<LogFile>> cases = {
      {{"brick.log.2.xz", compressed(Compression::Xz, a)},
       {"brick.log.1", b},
       {"brick.log", compressed(Compression::Gzip, c, 3)}},
      {{"brick.log.2", a},
       {"brick.log.1.zst", compressed(Compression::Zstd, b, 2)},
       {"brick.log.bz2", compressed(Compression::Bzip2, c)}},
      {{"a", a}, {"b", b}, {"c", c}},
  };
  for (const auto& files : cases) expectSame(runOn(files), whole, files[1].name);
}

// Each file is a log of its own lines: a last line without its line end
// does not run on into the next file.
TEST(SeveralLogFiles, ALineEndsWithItsFile) {
  const std::string line = lines(exampleLog(), 0, 1);
  ASSERT_EQ(line.back(), '\n');
  const Outcome one = runOn(line + line);
  const Outcome two = runOn({{"a.log", line.substr(0, line.size() - 1)}, {"b.log", line}});
  expectSame(two, one, "two files");
  EXPECT_EQ(two.counters.anzahlacctzeilen, 2u);
}

TEST(SeveralLogFiles, MissingOneIsNamedTheRestReported) {
  const std::string& log = exampleLog();
  const std::string a = lines(log, 0, 90), c = lines(log, 90, 1000);
  const Outcome rest = runOn({{"a.log", a}, {"c.log.gz", compressed(Compression::Gzip, c)}});
  ASSERT_EQ(rest.status, 0);
  const Outcome got = runOn({{"a.log", a},
                             {"missing.log", std::nullopt},
                             {"c.log.gz", compressed(Compression::Gzip, c)}});
  EXPECT_EQ(got.status, ENOENT);
  EXPECT_EQ(got.err, "Can't open DIR/missing.log: No such file or directory\n");
  // A whole run-log block with its summary, and the reports of the rest.
  expectSameReports(got, rest, "missing among three");
  EXPECT_NE(got.runLog.find(loomtest::kFinishedPrefix), std::string::npos);
}

TEST(SeveralLogFiles, UnreadableOnesEachNamedFirstErrorIsTheStatus) {
  const std::string& log = exampleLog();
  const Outcome twoMissing = runOn({{"x.log", std::nullopt}, {"y.log", std::nullopt}});
  EXPECT_EQ(twoMissing.status, ENOENT);
  EXPECT_EQ(twoMissing.err, "Can't open DIR/x.log: No such file or directory\n"
                            "Can't open DIR/y.log: No such file or directory\n" +
                                kNoRecordMessage);
  EXPECT_NE(twoMissing.runLog.find(kNoRecordLog), std::string::npos);

  // A directory opens but cannot be read.
  const Outcome withDirectory = runOn({{"a.log", log}, {".", std::nullopt}});
  EXPECT_EQ(withDirectory.status, EISDIR);
  EXPECT_EQ(withDirectory.err, "Error reading DIR/.: Is a directory\n");
  expectSameReports(withDirectory, runOn(log), "a directory after the log");
}

// No report is written over any of the logs read, the first or a later one.
TEST(SeveralLogFiles, NoReportOverALaterLog) {
  InProcessRun r(std::vector<std::string>{});
  const std::string conf = r.dir.file("loom.conf");
  const std::string second = r.dir.file("brick.log");
  writeFile(conf, kConfig + "OUTPUT_FORMAT = TEXT\nOUTPUT_TEXT_FILENAME = " + second + "\n");
  writeFile(r.dir.file("brick.log.1.gz"), compressed(Compression::Gzip, exampleLog()));
  writeFile(second, exampleLog());
  r.args = {"-c", conf, r.dir.file("brick.log.1.gz"), second};
  EXPECT_EQ(r.run(), 255);
  EXPECT_EQ(r.err.str(),
            "Error: text report file " + second + " is the log file being read. Exiting.\n");
  EXPECT_EQ(readFile(second), exampleLog());
}

// A file named twice, under one name or two (a glob such as
// `brick.log.1 brick.log*`, a hard or symbolic link), is read once; the
// second naming is noted and the run ends as it would without it. Two
// files that only hold the same lines are both read.
TEST(SeveralLogFiles, OneFileNamedTwiceIsReadOnce) {
  const std::string& log = exampleLog();
  const std::string a = lines(log, 0, 90), b = lines(log, 90, 1000);
  const std::string aGz = compressed(Compression::Gzip, a);
  struct Link {
    std::string name, target;
    bool hard;
  };
  struct Case {
    std::string name;
    std::vector<LogFile> files;                            // written, then named in order
    std::vector<Link> links;
    std::vector<std::string> named;                        // as given, in order
    std::string notices;                                   // "DIR" for the directory
    std::string readOnce;                                  // the lines counted
  };
  const Case cases[] = {
      {"GlobNamesTheOlderLogAgain", {{"brick.log.1", a}, {"brick.log", b}}, {},
       {"brick.log.1", "brick.log", "brick.log.1"},
       "DIR/brick.log.1 is the same file as DIR/brick.log.1; read once\n", a + b},
      {"CompressedNamedTwiceInARow", {{"brick.log.1.gz", aGz}}, {},
       {"brick.log.1.gz", "brick.log.1.gz"},
       "DIR/brick.log.1.gz is the same file as DIR/brick.log.1.gz; read once\n", a},
      {"HardLink", {{"brick.log", b}}, {{"hard.log", "brick.log", true}},
       {"brick.log", "hard.log"}, "DIR/hard.log is the same file as DIR/brick.log; read once\n",
       b},
      {"SymbolicLinkFirst", {{"brick.log.1.gz", aGz}, {"brick.log", b}},
       {{"latest.gz", "brick.log.1.gz", false}}, {"latest.gz", "brick.log", "brick.log.1.gz"},
       "DIR/brick.log.1.gz is the same file as DIR/latest.gz; read once\n", a + b},
      {"OtherSpelling", {{"brick.log", b}}, {}, {"brick.log", "./brick.log"},
       "DIR/./brick.log is the same file as DIR/brick.log; read once\n", b},
      {"SameLinesTwoFiles", {{"x.log", a}, {"y.log", a}}, {}, {"x.log", "y.log"}, "", a + a},
  };
  for (const Case& c : cases) {
    InProcessRun r(std::vector<std::string>{});
    const std::string conf = r.dir.file("loom.conf");
    writeFile(conf, kConfig + "OUTPUT_TEXT_FILENAME = " + r.dir.file("r.txt") +
                        "\nOUTPUT_HTML_FILENAME = " + r.dir.file("r.html") + "\n");
    for (const LogFile& f : c.files) writeFile(r.dir.file(f.name), *f.content);
    for (const Link& l : c.links) {
      const std::string at = r.dir.file(l.name);
      ASSERT_EQ(l.hard ? ::link(r.dir.file(l.target).c_str(), at.c_str())
                       : ::symlink(l.target.c_str(), at.c_str()),
                0);
    }
    r.args = {"-c", conf};
    for (const std::string& name : c.named) r.args.push_back(r.dir.path() + "/" + name);
    const int status = r.run();
    std::string err = r.err.str();
    for (std::size_t at; (at = err.find(r.dir.path())) != std::string::npos;) {
      err.replace(at, r.dir.path().size(), "DIR");
    }
    const Outcome once = runOn(c.readOnce);
    EXPECT_EQ(status, 0) << c.name;
    EXPECT_EQ(err, c.notices) << c.name;
    EXPECT_EQ(r.runLog(), once.runLog) << c.name;
    EXPECT_TRUE(readFile(r.dir.file("r.txt")) == once.text) << c.name;
    EXPECT_EQ(r.ctx->counters.anzahlacctzeilen, once.counters.anzahlacctzeilen) << c.name;
  }
}

// A file named twice is still read once when something else fails: the
// status is that of the failure, and the notice comes where the naming is.
TEST(SeveralLogFiles, NamedTwiceBesideAMissingOne) {
  const std::string& log = exampleLog();
  const Outcome got = runOn({{"a.log", log}, {"missing.log", std::nullopt},
                             {"a.log", std::nullopt}});
  EXPECT_EQ(got.status, ENOENT);
  EXPECT_EQ(got.err, "Can't open DIR/missing.log: No such file or directory\n"
                     "DIR/a.log is the same file as DIR/a.log; read once\n");
  expectSameReports(got, runOn(log), "named twice beside a missing one");
}

// What zlib makes of a damaged gzip file up to the damage, cut after its
// last complete line: the part of the log the run must count.
std::string gunzipUpToDamage(const std::string& data) {
  z_stream z{};
  inflateInit2(&z, MAX_WBITS + 16);
  std::string out;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  char buf[4096];
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    const int ret = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
    if (ret == Z_STREAM_END && z.avail_in > 0) {
      inflateReset(&z);
    } else if (ret != Z_OK) {
      break;
    }
  }
  inflateEnd(&z);
  return out.substr(0, out.rfind('\n') + 1);
}

TEST(DamagedLog, RecordsBeforeTheDamageCount) {
  const std::string& log = exampleLog();
  const std::string first = lines(log, 0, 90), second = lines(log, 90, 1000);
  const std::string members =
      compressed(Compression::Gzip, first) + compressed(Compression::Gzip, second);
  std::string badCrc = members;
  // The CRC of the first member: only known once all of it is decoded.
  badCrc[compressed(Compression::Gzip, first).size() - 8] ^= 0x55;
  struct Case {
    std::string name, data, fault, counted;
  };
  const Case cases[] = {
      {"CutInTheSecondMember", members.substr(0, members.size() * 3 / 4),
       "unexpected end of gzip data", gunzipUpToDamage(members.substr(0, members.size() * 3 / 4))},
      {"CutAfterTheFirstMember", members.substr(0, compressed(Compression::Gzip, first).size() + 7),
       "unexpected end of gzip data", first},
      {"FirstMembersCrcWrong", badCrc, "corrupt gzip data", first},
  };
  for (const Case& c : cases) {
    ASSERT_GE(c.counted.size(), first.size()) << c.name;
    ASSERT_LT(c.counted.size(), log.size()) << c.name;
    const Outcome got = runOn({{"brick.log.2.gz", c.data}});
    EXPECT_EQ(got.status, 255) << c.name;
    EXPECT_EQ(got.err, "Error reading DIR/brick.log.2.gz: " + c.fault + "\n") << c.name;
    expectSameReports(got, runOn(c.counted), c.name);

    // Among three, the others are read as well.
    const std::string more = lines(log, 0, 30);
    const Outcome three = runOn({{"a", more}, {"brick.log.2.gz", c.data}, {"b", more}});
    EXPECT_EQ(three.status, 255) << c.name;
    EXPECT_EQ(three.err, got.err) << c.name;
    expectSameReports(three, runOn(more + c.counted + more), c.name + " among three");
  }
}

TEST(DamagedLog, EveryFormatNamesItsFault) {
  const std::string& log = exampleLog();
  // The lines of the first of two pieces, which is decoded whole.
  const std::string first = log.substr(0, log.rfind('\n', log.size() / 2) + 1);
  for (Compression f : kFormats) {
    const std::string data = compressed(f, log, 2);
    const Outcome got = runOn({{"brick.log.1", data.substr(0, data.size() * 3 / 4)}});
    const std::string name = loom::compressionName(f);
    EXPECT_EQ(got.status, 255) << name;
    EXPECT_EQ(got.err, "Error reading DIR/brick.log.1: unexpected end of " + name + " data\n");
    EXPECT_NE(got.runLog.find(loomtest::kFinishedPrefix), std::string::npos);
    EXPECT_GE(got.counters.anzahlacctzeilen, runOn(first).counters.anzahlacctzeilen) << name;
    EXPECT_LT(got.counters.anzahlacctzeilen, runOn(log).counters.anzahlacctzeilen) << name;
  }
}

// Whether the format's decoder, taking its output in small steps, gives
// only a prefix of `text` from `data` and then names a fault.
bool decodesToAPrefixThenFails(Compression format, const std::string& data,
                               const std::string& text) {
  const std::unique_ptr<loom::Decoder> decoder = loom::makeDecoder(format);
  const auto* in = reinterpret_cast<const unsigned char*>(data.data());
  std::size_t inSize = data.size();
  std::string got(4096, '\0');
  for (std::size_t done = 0;;) {
    auto* out = reinterpret_cast<unsigned char*>(got.data());
    std::size_t room = got.size();
    const loom::Decoder::Result result = decoder->decode(in, inSize, out, room, true);
    const std::size_t n = got.size() - room;
    if (text.compare(done, n, got, 0, n) != 0) return false;
    done += n;
    if (result == loom::Decoder::Result::Corrupt) return true;
    if (result != loom::Decoder::Result::Ok || (n == 0 && inSize == 0)) return false;
  }
}

// A damaged compressed log yields the complete lines decoded before the
// damage and nothing else: no line made up, none cut short, and the run
// ends non-zero. Every line is accounted with a byte count of its own, so
// the reports tell exactly which lines were read. Decoders that check a
// whole block, frame or stream at once keep only what lies before that
// block; the table says how many lines each must keep at least.
TEST(DamagedLog, EveryFormatKeepsAPrefixOfCompleteLines) {
  std::vector<std::string> all;
  std::string log;
  for (int i = 0; i < 3000; ++i) {
    all.push_back(acctLine("192.168.1." + std::to_string(i % 200) + ":" +
                               std::to_string(1024 + i % 977) + "/" + std::to_string(i % 5),
                           "10." + std::to_string(i % 7) + "." + std::to_string(i % 251) +
                               ".9:" + std::to_string(i % 3 == 0 ? 80 : 443) + "/0",
                           std::to_string(1000 + 37 * i), std::to_string(i * i % 100003)) +
                  "\n");
    log += all.back();
  }
  struct Case {
    Compression format;
    double at;            // where in the compressed file one byte is changed
    std::size_t atLeast;  // lines that must be read
  };
  const Case cases[] = {
      {Compression::Gzip, 0.30, 1400}, {Compression::Gzip, 0.60, 1800},
      {Compression::Gzip, 0.95, 2900},
      // 128 KiB blocks, the first damaged at 30 %.
      {Compression::Zstd, 0.30, 0},    {Compression::Zstd, 0.60, 1000},
      {Compression::Zstd, 0.95, 2100},
      {Compression::Xz, 0.30, 800},    {Compression::Xz, 0.60, 1700},
      {Compression::Xz, 0.95, 2800},
      // One 900 kB block holds the whole log.
      {Compression::Bzip2, 0.30, 0},   {Compression::Bzip2, 0.60, 0},
      {Compression::Bzip2, 0.95, 0},
  };
  for (const Case& c : cases) {
    const std::string whole = compressed(c.format, log);
    // The first byte from the point on whose change the format notices
    // before its decoder hands out altered text (a format without a check
    // per block may decode a changed byte into other text first; no reader
    // could tell).
    const std::string what =
        loom::compressionName(c.format) + std::string(" at ") + std::to_string(c.at);
    std::string data;
    bool noticed = false;
    // gzip may take thousands of tries byte by byte.
    for (auto at = static_cast<std::size_t>(static_cast<double>(whole.size()) * c.at);
         !noticed && at < whole.size(); at += 5) {
      data = whole;
      data[at] ^= 0x5a;
      noticed = decodesToAPrefixThenFails(c.format, data, log);
    }
    ASSERT_TRUE(noticed) << what;
    const Outcome got = runOn({{"brick.log.1", data}});
    const std::size_t read = got.counters.anzahlacctzeilen;
    EXPECT_NE(got.status, 0) << what;
    EXPECT_GE(read, c.atLeast) << what;
    ASSERT_LE(read, all.size()) << what;
    std::string prefix;
    for (std::size_t i = 0; i < read; ++i) prefix += all[i];
    expectSameReports(got, runOn(prefix), what);
  }
}

// A log arriving through a pipe, as with /dev/stdin: its first bytes are
// looked at and still read.
TEST(LogOnAPipe, CompressedOrPlainRecognisedWithoutLoss) {
  const Outcome plain = runOn(exampleLog());
  for (Compression f : {Compression::None, Compression::Gzip, Compression::Zstd,
                        Compression::Xz, Compression::Bzip2}) {
    const std::string data = compressed(f, exampleLog());
    InProcessRun r(std::vector<std::string>{});
    const std::string conf = r.dir.file("loom.conf");
    writeFile(conf, kConfig + "OUTPUT_TEXT_FILENAME = " + r.dir.file("r.txt") +
                        "\nOUTPUT_HTML_FILENAME = " + r.dir.file("r.html") + "\n");
    const std::string fifo = r.dir.file("stdin");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    r.args = {"-c", conf, fifo};
    std::thread writer([&] {
      const int fd = ::open(fifo.c_str(), O_WRONLY);
      // The magic bytes in pieces, so the reader has to wait for them.
      for (std::size_t at = 0, piece = 1; at < data.size(); at += piece, piece *= 2) {
        const std::size_t n = std::min(piece, data.size() - at);
        EXPECT_EQ(::write(fd, data.data() + at, n), static_cast<ssize_t>(n));
        if (at < 16) std::this_thread::yield();
      }
      ::close(fd);
    });
    const int status = r.run();
    writer.join();
    const std::string what = loom::compressionName(f);
    EXPECT_EQ(status, 0) << what << r.err.str();
    EXPECT_EQ(r.err.str(), "") << what;
    EXPECT_EQ(r.runLog(), plain.runLog) << what;
    EXPECT_TRUE(readFile(r.dir.file("r.txt")) == plain.text) << what;
  }
}

// Big plain files are read as two halves at once, each file on its own;
// the sums of the files before them decide whether halves can be added.
TEST(SeveralLogFiles, HalvesPerFileAsInOrder) {
  const std::string& log = exampleLog();
  const std::string a = lines(log, 0, 90), b = lines(log, 90, 1000);
  const std::string fraction =
      "Jan 15 10:42:07 gw1 ACCT: INET: 15.01.1999 f7 f8 f9 192.168.1.10:1025/3 f11 "
      "10.1.2.3:80/0 f13 0.5 f15 1\n";
  auto inOrder = [](loom::RunContext& c) { loomtest::readLogsIn(c, 0); };
  auto halves = [](loom::RunContext& c) { loomtest::readLogsIn(c, 2); };
  struct Case {
    std::vector<LogFile> files;
    bool readAsHalves;
  };
  const Case cases[] = {
      {{{"a", a}, {"b", b}}, true},
      {{{"a.gz", compressed(Compression::Gzip, a)}, {"b", b}}, true},
      {{{"a", a + fraction}, {"b", b}}, false},  // inexact sums before b
      {{{"a", a}, {"b", fraction + b}}, true},   // a's halves kept, then a fraction
  };
  for (const Case& c : cases) {
    const Outcome want = runOn(c.files, inOrder);
    const Outcome got = runOn(c.files, halves);
    EXPECT_EQ(got.readAsHalves, c.readAsHalves) << c.files[0].name;
    expectSame(got, want, c.files[0].name);
  }
}

}  // namespace
