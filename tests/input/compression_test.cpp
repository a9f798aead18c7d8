// Compressed logs: told by their first bytes, decoded in a thread of their
// own into exactly the bytes that were compressed, and a damaged one ends
// where the damage is, with the fault named.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <random>
#include <thread>
#include <unistd.h>

#include "input/compression.h"
#include "input/decompressing_source.h"
#include "support/test_support.h"

namespace {

using loom::Compression;
using loom::DecompressingSource;
using loomtest::compressed;
using namespace std::string_literals;

const Compression kFormats[] = {Compression::Gzip, Compression::Zstd, Compression::Xz,
                                Compression::Bzip2};

std::string randomText(unsigned seed, std::size_t size) {
  std::mt19937 gen(seed);
  const std::string words[] = {"ACCT: INET: ", "gw1 ", "192.168.1.10:1025/3 ", "\n", "x",
                               "15.01.1999 ", "\xff\x00"s};
  std::string s;
  while (s.size() < size) s += words[gen() % 7];
  s.resize(size);
  return s;
}

TEST(DetectCompression, ByTheFirstBytesOnly) {
  struct Case {
    std::string head;
    Compression want;
  };
  const Case cases[] = {
      {"\x1f\x8b\x08\x00"s, Compression::Gzip},
      // The magic makes it gzip; a damaged header is the decoder's to find.
      {"\x1f\x8b\x07"s, Compression::Gzip},
      {"\x1f\x8b\x00\x00"s, Compression::Gzip},
      {"\x1f\x8b"s, Compression::Gzip},
      {"\x1f\x8c\x08"s, Compression::None},
      {"\x28\xb5\x2f\xfd\x24"s, Compression::Zstd},
      {"\x50\x2a\x4d\x18\x04\x00"s, Compression::Zstd},  // a skippable frame first
      {"\x5f\x2a\x4d\x18"s, Compression::Zstd},
      {"\x60\x2a\x4d\x18"s, Compression::None},
      {"\xfd" "7zXZ\x00\x00"s, Compression::Xz},
      {"\xfd" "7zXY\x00"s, Compression::None},
      {"BZh91AY&SY\x01"s, Compression::Bzip2},
      {"BZh1\x17\x72\x45\x38\x50\x90"s, Compression::Bzip2},  // an empty stream
      {"BZh9 router started\n"s, Compression::None},  // text that starts alike
      {"BZh0" "1AY&SY"s, Compression::None},
      {"Jan 15 10:42:07 gw1 ACCT: INET:"s, Compression::None},
      {"\x1f"s, Compression::None},
      {""s, Compression::None},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(loom::detectCompression(c.head), c.want) << testing::PrintToString(c.head);
  }
  for (Compression f : kFormats) {
    EXPECT_EQ(loom::detectCompression(compressed(f, "ACCT: INET:\n").substr(0, 10)), f);
    EXPECT_EQ(loom::detectCompression(compressed(f, "")), f) << loom::compressionName(f);
  }
}

struct Decoded {
  std::string bytes;
  ssize_t end = 0;  // what read() returned last: 0 or -1
  int error = 0;
  std::string fault;
};

// Decodes `data` through a pipe written in small pieces, with the first
// `headSize` bytes taken off beforehand as a reader of the file does.
Decoded decodeThroughPipe(Compression format, const std::string& data, std::size_t headSize,
                          std::size_t chunkSize, std::size_t readSize) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  std::thread writer([&] {
    for (std::size_t i = 0; i < data.size(); i += 1000) {
      const std::size_t n = std::min<std::size_t>(1000, data.size() - i);
      EXPECT_EQ(::write(fds[1], data.data() + i, n), static_cast<ssize_t>(n));
    }
    ::close(fds[1]);
  });
  std::string head(std::min(headSize, data.size()), '\0');
  for (std::size_t got = 0; got < head.size();) {
    got += static_cast<std::size_t>(::read(fds[0], head.data() + got, head.size() - got));
  }
  Decoded d;
  {
    DecompressingSource source(fds[0], false, head, format, chunkSize);
    std::string buf(readSize, '\0');
    for (;;) {
      const ssize_t n = source.read(buf.data(), buf.size());
      if (n <= 0) {
        d.end = n;
        break;
      }
      d.bytes.append(buf.data(), static_cast<std::size_t>(n));
    }
    EXPECT_EQ(source.read(buf.data(), buf.size()), d.end) << "stays at the end";
    EXPECT_EQ(source.inputBytes(), d.end == 0 ? data.size() : source.inputBytes());
    d.error = source.error();
    d.fault = source.fault();
  }
  writer.join();
  ::close(fds[0]);
  return d;
}

// From a regular file, as a log on disk is read.
Decoded decodeFile(Compression format, const std::string& data, std::size_t chunkSize) {
  loomtest::TempDir dir;
  loomtest::writeFile(dir.file("log"), data);
  const int fd = ::open(dir.file("log").c_str(), O_RDONLY);
  Decoded d;
  {
    DecompressingSource source(fd, true, "", format, chunkSize);
    char buf[65536];
    while ((d.end = source.read(buf, sizeof buf)) > 0) d.bytes.append(buf, d.end);
    EXPECT_EQ(source.inputBytes(), data.size());
    d.error = source.error();
    d.fault = source.fault();
  }
  ::close(fd);
  return d;
}

TEST(DecompressingSource, GivesBackTheTextOfEveryMember) {
  const std::string text = randomText(1, 300000);
  for (Compression f : kFormats) {
    // Many streams are decoded side by side where the format allows.
    for (std::size_t pieces : {1, 3, 40}) {
      const std::string data = compressed(f, text, pieces);
      const std::string what = loom::compressionName(f) + " pieces "s + std::to_string(pieces);
      for (auto [head, chunk, read] : {std::tuple<std::size_t, std::size_t, std::size_t>{0, 1 << 20, 1 << 20},
                                       {10, 7, 5}, {3, 4096, 100000}, {10, 65536, 1}}) {
        if (read == 1 && pieces == 1) continue;  // byte by byte: once is enough
        const Decoded d = decodeThroughPipe(f, data, head, chunk, read);
        EXPECT_EQ(d.end, 0) << what << " " << d.fault;
        EXPECT_EQ(d.fault, "") << what;
        EXPECT_TRUE(d.bytes == text) << what << " head " << head << " chunk " << chunk;
      }
      const Decoded d = decodeFile(f, data, 65536);
      EXPECT_TRUE(d.bytes == text && d.end == 0 && d.fault.empty()) << what << " " << d.fault;
    }
    const Decoded empty = decodeFile(f, compressed(f, ""), 65536);
    EXPECT_EQ(empty.bytes, "");
    EXPECT_EQ(empty.end, 0) << empty.fault;
  }
}

TEST(DecompressingSource, CutShortEndsAtTheCutWithItsFault) {
  const std::string text = randomText(2, 200000);
  for (Compression f : kFormats) {
    const std::string name = loom::compressionName(f);
    const std::string data = compressed(f, text, 2);
    // Inside the second part, just after a member end and inside the header.
    for (std::size_t cut : {data.size() * 3 / 4, data.size() - 1, std::size_t{5}}) {
      const Decoded d = decodeThroughPipe(f, data.substr(0, cut), 10, 4096, 65536);
      EXPECT_EQ(d.end, -1) << name << " cut " << cut;
      EXPECT_EQ(d.fault, "unexpected end of " + name + " data") << cut;
      EXPECT_EQ(d.error, 0);
      EXPECT_TRUE(text.compare(0, d.bytes.size(), d.bytes) == 0) << name << ": a prefix";
      if (cut > data.size() / 2) {
        EXPECT_GE(d.bytes.size(), text.size() / 2) << name << ": all of the first part";
      }
    }
  }
}

TEST(DecompressingSource, DamagedDataIsNamedCorrupt) {
  const std::string text = randomText(3, 100000);
  struct Case {
    Compression format;
    std::string data;
  };
  std::string gz = compressed(Compression::Gzip, text);
  std::string badCrc = gz;
  badCrc[badCrc.size() - 6] ^= 0x55;  // the CRC of the only member
  std::string badBlock = gz;
  for (std::size_t i = gz.size() / 2; i < gz.size() / 2 + 64; ++i) badBlock[i] = '\xff';
  std::string xz = compressed(Compression::Xz, text);
  xz[xz.size() / 2] ^= 0x55;
  std::string bz = compressed(Compression::Bzip2, text);
  bz[bz.size() / 2] ^= 0x55;
  std::string bzStreams = compressed(Compression::Bzip2, text, 8);
  bzStreams[bzStreams.size() / 2] ^= 0x55;
  const Case cases[] = {
      {Compression::Gzip, badCrc},
      {Compression::Gzip, badBlock},
      {Compression::Gzip, gz + "garbage"},
      {Compression::Zstd, "\x28\xb5\x2f\xfd" + std::string(40, '\xee')},
      {Compression::Xz, xz},
      {Compression::Bzip2, bz},
      {Compression::Bzip2, bzStreams},
      {Compression::Bzip2, compressed(Compression::Bzip2, text, 8) + "garbage"},
  };
  for (const Case& c : cases) {
    const std::string name = loom::compressionName(c.format);
    const Decoded d = decodeFile(c.format, c.data, 4096);
    EXPECT_EQ(d.end, -1) << name;
    EXPECT_EQ(d.fault, "corrupt " + name + " data");
    EXPECT_EQ(d.error, 0);
  }
  EXPECT_EQ(decodeFile(Compression::Gzip, badCrc, 4096).bytes, text)
      << "all decoded bytes are handed out before the check fails";
}

// A file with the gzip magic and a damaged header is a damaged gzip file,
// read from disk (through ISA-L where the build has it) and from a pipe
// (through zlib) alike: nothing of it is decoded, and the fault is named.
TEST(DecompressingSource, GzipWithDamagedHeaderIsNamedCorruptByEitherDecoder) {
  const std::string gz = compressed(Compression::Gzip, randomText(6, 20000));
  auto withByte = [&gz](std::size_t at, char value) {
    std::string bad = gz;
    bad[at] = value;
    return bad;
  };
  struct Case {
    std::string name, data, fault;
  };
  const Case cases[] = {
      {"method 7", withByte(2, '\x07'), "corrupt gzip data"},
      {"method 0", withByte(2, '\x00'), "corrupt gzip data"},
      {"method 255", withByte(2, '\xff'), "corrupt gzip data"},
      {"reserved flag bits", withByte(3, '\xe0'), "corrupt gzip data"},
      {"method 7, nothing after the flags", "\x1f\x8b\x07\x00"s, "corrupt gzip data"},
      {"the magic alone", "\x1f\x8b"s, "unexpected end of gzip data"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(loom::detectCompression(c.data.substr(0, 10)), Compression::Gzip) << c.name;
    const Decoded fromFile = decodeFile(Compression::Gzip, c.data, 4096);
    const Decoded fromPipe = decodeThroughPipe(Compression::Gzip, c.data, 10, 4096, 65536);
    for (const Decoded* d : {&fromFile, &fromPipe}) {
      const char* how = d == &fromFile ? "file" : "pipe";
      EXPECT_EQ(d->bytes, "") << c.name << ", " << how;
      EXPECT_EQ(d->end, -1) << c.name << ", " << how;
      EXPECT_EQ(d->fault, c.fault) << c.name << ", " << how;
      EXPECT_EQ(d->error, 0) << c.name << ", " << how;
    }
  }
}

// Tapes and block devices pad a gzip file with zero bytes up to their
// block size; gzip takes such a file as whole, and so does the reader.
// Zeros followed by anything else, and any other byte after the last
// member, are damage.
TEST(DecompressingSource, GzipZeroPaddingEndsTheFileOtherBytesAreCorrupt) {
  const std::string text = randomText(5, 100000);
  const std::string one = compressed(Compression::Gzip, text);
  const std::string three = compressed(Compression::Gzip, text, 3);
  struct Case {
    std::string name, data;
    bool whole;
  };
  const Case cases[] = {
      {"one zero", one + std::string(1, '\0'), true},
      {"a block of zeros", one + std::string(512 - one.size() % 512, '\0'), true},
      {"zeros past an input block", one + std::string(600000, '\0'), true},
      {"three members, zeros", three + std::string(10240, '\0'), true},
      {"zeros, then a byte", one + std::string(700, '\0') + "x", false},
      {"zeros past an input block, then a byte", one + std::string(300000, '\0') + "\1", false},
      {"zeros, then a member", one + std::string(8, '\0') + one, false},
      {"a byte, then zeros", one + "x" + std::string(700, '\0'), false},
  };
  for (const Case& c : cases) {
    for (std::size_t chunk : {std::size_t{4096}, std::size_t{1} << 20}) {
      std::vector<Decoded> got{decodeFile(Compression::Gzip, c.data, chunk)};
      // A pipe brings the zeros in many reads. (The writer of a damaged one
      // would wait for ever once the reader stops.)
      if (c.whole) got.push_back(decodeThroughPipe(Compression::Gzip, c.data, 10, chunk, 65536));
      for (const Decoded& d : got) {
        EXPECT_TRUE(d.bytes == text) << c.name << ": every member decoded";
        EXPECT_EQ(d.end, c.whole ? 0 : -1) << c.name;
        EXPECT_EQ(d.fault, c.whole ? "" : "corrupt gzip data") << c.name;
        EXPECT_EQ(d.error, 0) << c.name;
      }
    }
  }
}

TEST(DecompressingSource, StopsWhileThePipeWaits) {
  const std::string data = compressed(Compression::Gzip, randomText(4, 100000));
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // Half the data, and the pipe stays open: the decoder waits for more.
  ASSERT_EQ(::write(fds[1], data.data(), data.size() / 2),
            static_cast<ssize_t>(data.size() / 2));
  {
    DecompressingSource source(fds[0], false, "", Compression::Gzip, 4096);
    char buf[100];
    EXPECT_EQ(source.read(buf, sizeof buf), 100);
  }  // must return although no more input comes
  ::close(fds[1]);
  ::close(fds[0]);
}

}  // namespace
