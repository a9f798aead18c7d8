// The fast decoders are held to the plain ones: gzip over ISA-L to gzip
// over zlib, xz and bzip2 on several threads to the same on one. For whole
// files and for every
// kind of damage, the same bytes come out before the same result, whatever
// the sizes of the input pieces and of the room for output. (Built without
// ISA-L, only zlib's own gzip cases run.)
#include <gtest/gtest.h>

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>

#include "input/format_decoders.h"
#include "support/test_support.h"

namespace {

using loom::Compression;
using loom::Decoder;
using loomtest::compressed;
using namespace std::string_literals;

struct Outcome {
  std::string bytes;
  Decoder::Result result = Decoder::Result::Ok;
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  return os << "result " << static_cast<int>(o.result) << ", " << o.bytes.size() << " bytes";
}

// Feeds `data` in pieces of `piece` bytes into room of `room` bytes at a
// time. With `keepRoom`, as the decoding thread does, room a call leaves
// unfilled is the next call's, and fresh room comes once it is full;
// without, each call gets fresh room.
Outcome decodeAll(Decoder& decoder, const std::string& data, std::size_t piece,
                  std::size_t room, bool keepRoom = false) {
  Outcome o;
  std::string out(room, '\0');
  std::size_t filled = 0;
  std::size_t pos = 0;
  const unsigned char* in = nullptr;
  std::size_t inSize = 0;
  for (int guard = 0; guard < 10000000; ++guard) {
    if (inSize == 0 && pos < data.size()) {
      in = reinterpret_cast<const unsigned char*>(data.data()) + pos;
      inSize = std::min(piece, data.size() - pos);
      pos += inSize;
    }
    const bool last = pos == data.size();
    unsigned char* outPtr = reinterpret_cast<unsigned char*>(out.data()) + filled;
    const std::size_t roomBefore = room - filled;
    std::size_t outSize = roomBefore;
    const std::size_t inBefore = inSize;
    o.result = decoder.decode(in, inSize, outPtr, outSize, last);
    o.bytes.append(out.data() + filled, roomBefore - outSize);
    filled = keepRoom && outSize > 0 ? room - outSize : 0;
    if (o.result != Decoder::Result::Ok) return o;
    if (inSize == inBefore && outSize == roomBefore && (inSize > 0 || last)) {
      o.result = Decoder::Result::Corrupt;  // no progress: the source's own rule
      return o;
    }
  }
  ADD_FAILURE() << "no end";
  return o;
}

Outcome viaZlib(const std::string& data, std::size_t piece, std::size_t room) {
  return decodeAll(*loom::makeZlibGzipDecoder(), data, piece, room);
}

std::string text(unsigned seed, std::size_t size) {
  std::mt19937 gen(seed);
  const std::string words[] = {"Jan 15 10:42:07 gw1 ACCT: INET: ", "192.168.1.10:1025/3 ",
                               "\n", "x", "15.01.1999 ", "\xff\x00"s, "bytes 12345 "};
  std::string s;
  while (s.size() < size) s += words[gen() % 7];
  s.resize(size);
  return s;
}

// The whole of `plain` through a deflate stream set up by the caller.
std::string finish(z_stream& z, const std::string& plain) {
  std::string out(deflateBound(&z, plain.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  z.avail_in = static_cast<uInt>(plain.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A member with every optional header field: extra, name, comment and the
// header's own CRC.
std::string memberWithHeaderFields(const std::string& plain) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, MAX_WBITS + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  unsigned char extra[] = "AB\x02\x00xy";
  char name[] = "brick.log";
  char comment[] = "rotated";
  gz_header h{};
  h.extra = extra;
  h.extra_len = 6;
  h.name = reinterpret_cast<Bytef*>(name);
  h.comment = reinterpret_cast<Bytef*>(comment);
  h.hcrc = 1;
  EXPECT_EQ(deflateSetHeader(&z, &h), Z_OK);
  return finish(z, plain);
}

// Stored blocks, fixed and dynamic codes, and a member of no bytes.
std::string stored(const std::string& plain) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 0, Z_DEFLATED, MAX_WBITS + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  return finish(z, plain);
}

std::string fixedCodes(const std::string& plain) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, MAX_WBITS + 16, 8, Z_FIXED), Z_OK);
  return finish(z, plain);
}

// The files every damage below is made of.
std::vector<std::pair<std::string, std::string>> samples() {
  const std::string a = text(1, 3000), b = text(2, 5000);
  return {
      {"one member", compressed(Compression::Gzip, a)},
      {"three members", compressed(Compression::Gzip, b, 3)},
      {"header fields, then a plain member",
       memberWithHeaderFields(a) + compressed(Compression::Gzip, b)},
      {"stored, fixed, empty", stored(a) + fixedCodes(b) + compressed(Compression::Gzip, "")},
  };
}

TEST(GzipDecoders, ZlibDecodesEverySampleWhole) {
  const std::string a = text(1, 3000), b = text(2, 5000);
  const std::string want[] = {a, b, a + b, a + b};
  const auto files = samples();
  for (std::size_t i = 0; i < files.size(); ++i) {
    const Outcome o = viaZlib(files[i].second, 1 << 16, 1 << 16);
    EXPECT_EQ(o.result, Decoder::Result::End) << files[i].first;
    EXPECT_TRUE(o.bytes == want[i]) << files[i].first;
  }
}

#if LOOM_HAVE_ISAL

// The ISA-L decoder reads `data` again from where it is told.
std::unique_ptr<Decoder> isal(const std::string& data) {
  return loom::makeIsalGzipDecoder([&data](std::uint64_t offset, unsigned char* buf,
                                           std::size_t size) {
    if (offset >= data.size()) return ssize_t{0};
    const std::size_t n = std::min<std::size_t>(size, data.size() - offset);
    std::copy_n(data.data() + offset, n, buf);
    return static_cast<ssize_t>(n);
  });
}

void expectSame(const std::string& what, const std::string& data) {
  // Whole input at once into a large room; small pieces into small rooms;
  // byte by byte.
  for (auto [piece, room] : {std::pair<std::size_t, std::size_t>{1 << 20, 1 << 20},
                             {7, 100}, {1, 1 << 16}, {4096, 1}}) {
    const Outcome want = viaZlib(data, piece, room);
    const Outcome got = decodeAll(*isal(data), data, piece, room);
    ASSERT_EQ(got, want) << what << ", pieces of " << piece << ", room " << room;
  }
}

TEST(GzipDecoders, IsalDecodesLikeZlibWholeFiles) {
  for (const auto& [name, data] : samples()) expectSame(name, data);
  const std::string big = text(3, 3 << 20);
  expectSame("3 MiB, two members", compressed(Compression::Gzip, big, 2));
}

TEST(GzipDecoders, IsalStopsLikeZlibAtEveryCut) {
  for (const auto& [name, data] : samples()) {
    for (std::size_t cut = 0; cut < data.size(); ++cut) {
      const std::string cutData = data.substr(0, cut);
      const Outcome want = viaZlib(cutData, 1 << 20, 1 << 20);
      const Outcome got = decodeAll(*isal(cutData), cutData, 1 << 20, 1 << 20);
      ASSERT_EQ(got, want) << name << " cut at " << cut << " of " << data.size();
    }
  }
}

TEST(GzipDecoders, IsalStopsLikeZlibAtEveryDamagedByte) {
  for (const auto& [name, data] : samples()) {
    for (std::size_t i = 0; i < data.size(); ++i) {
      for (unsigned char mask : {0x01, 0x10, 0x80, 0xff}) {
        std::string bad = data;
        bad[i] = static_cast<char>(bad[i] ^ mask);
        const Outcome want = viaZlib(bad, 1 << 20, 1 << 20);
        const Outcome got = decodeAll(*isal(bad), bad, 1 << 20, 1 << 20);
        ASSERT_EQ(got, want) << name << " byte " << i << " ^ " << int{mask};
      }
    }
  }
}

TEST(GzipDecoders, IsalStopsLikeZlibAfterTheLastMember) {
  const std::string one = compressed(Compression::Gzip, text(4, 20000));
  const std::string tails[] = {
      ""s,   "\0"s,         std::string(600000, '\0'), "x"s,      "\x1f"s, "\x1f\x8b"s,
      "\x1f\x8b\x08"s,      "garbage"s,                "\0\0x"s,  "\x1f\x8b\x09"s,
      "\x1f\x8b\x08\xe0"s,  one.substr(0, 10),         one.substr(0, 11),
  };
  for (const std::string& tail : tails) {
    expectSame("tail of " + std::to_string(tail.size()) + " bytes", one + tail);
  }
}

#endif  // LOOM_HAVE_ISAL

// Blocks of 64 KiB with their sizes in their headers, as a threaded xz
// writes them.
std::string xzBlocks(const std::string& plain) {
  lzma_stream s = LZMA_STREAM_INIT;
  lzma_mt mt{};
  mt.threads = 2;
  mt.block_size = 64 << 10;
  mt.preset = 1;
  mt.check = LZMA_CHECK_CRC64;
  EXPECT_EQ(lzma_stream_encoder_mt(&s, &mt), LZMA_OK);
  std::string out(lzma_stream_buffer_bound(plain.size()), '\0');
  s.next_in = reinterpret_cast<const uint8_t*>(plain.data());
  s.avail_in = plain.size();
  s.next_out = reinterpret_cast<uint8_t*>(out.data());
  s.avail_out = out.size();
  lzma_ret ret;
  while ((ret = lzma_code(&s, LZMA_FINISH)) == LZMA_OK) {
  }
  EXPECT_EQ(ret, LZMA_STREAM_END);
  out.resize(s.total_out);
  lzma_end(&s);
  return out;
}

TEST(XzDecoders, TwoThreadsDecodeLikeOneAtEveryDamage) {
  const std::string a = text(5, 700000), b = text(6, 300000);
  const std::string two = xzBlocks(a) + xzBlocks(b);  // two streams
  struct Case {
    std::string name, data;
  };
  std::vector<Case> cases = {{"whole", two}, {"stream padding", two + std::string(8, '\0')}};
  for (std::size_t cut : {std::size_t{20}, two.size() / 5, two.size() / 2, two.size() - 3}) {
    cases.push_back({"cut at " + std::to_string(cut), two.substr(0, cut)});
  }
  for (std::size_t at : {std::size_t{12}, std::size_t{40}, two.size() / 7, two.size() / 3,
                         two.size() * 2 / 3, two.size() - 30, two.size() - 10}) {
    std::string bad = two;
    bad[at] = static_cast<char>(bad[at] ^ 0x21);
    cases.push_back({"byte " + std::to_string(at) + " damaged", bad});
  }
  cases.push_back({"garbage after", two + "garbage"});
  for (const Case& c : cases) {
    for (auto [piece, room] : {std::pair<std::size_t, std::size_t>{1 << 20, 1 << 20},
                               {4096, 65536}, {256 << 10, 1 << 20}}) {
      const Outcome want = decodeAll(*loom::makeXzDecoder(1), c.data, piece, room);
      const Outcome got = decodeAll(*loom::makeXzDecoder(2), c.data, piece, room);
      EXPECT_EQ(got, want) << c.name << ", pieces of " << piece;
      if (c.name == "whole") {
        EXPECT_TRUE(got.bytes == a + b && got.result == Decoder::Result::End);
      }
    }
  }
}

// One bzip2 stream of `plain` in blocks of `level` * 100 kB.
std::string bzip2(const std::string& plain, int level) {
  unsigned n = static_cast<unsigned>(plain.size() + plain.size() / 100 + 600);
  std::string out(n, '\0');
  EXPECT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &n, const_cast<char*>(plain.data()),
                                     static_cast<unsigned>(plain.size()), level, 0, 0),
            BZ_OK);
  out.resize(n);
  return out;
}

// Streams one after another, as parallel compressors and `cat` leave them:
// `plain` cut into `count` pieces, their block sizes 1 to 9 in turn. The
// offset of each stream's start goes to `starts`.
std::string bzip2Streams(const std::string& plain, std::size_t count,
                         std::vector<std::size_t>* starts = nullptr) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (starts != nullptr) starts->push_back(out.size());
    const std::size_t from = plain.size() * i / count, to = plain.size() * (i + 1) / count;
    out += bzip2(plain.substr(from, to - from), static_cast<int>(1 + i % 9));
  }
  return out;
}

using Sizes = std::pair<std::size_t, std::size_t>;  // input piece, room for output

// Whole input into a large room; small pieces into small rooms; byte by
// byte; the decoding thread's own sizes.
const Sizes kAllSizes[] = {{1 << 20, 1 << 20}, {7, 100}, {1, 1 << 16}, {4096, 1},
                           {256 << 10, 1 << 20}};
const Sizes kLargeSizes[] = {{1 << 20, 1 << 20}, {256 << 10, 1 << 20}, {333, 65536}};

// The room is kept as the decoding thread keeps it: where libbz2 finds
// damage in the middle of a block's output, the bytes it wrote in that call
// are not counted, so which of them come out depends on where the room for
// output ends.
void expectBzip2Same(const std::string& what, const std::string& data,
                     const std::vector<Sizes>& sizes, unsigned threads = 2) {
  for (auto [piece, room] : sizes) {
    const Outcome want = decodeAll(*loom::makeBzip2Decoder(1), data, piece, room, true);
    const Outcome got = decodeAll(*loom::makeBzip2Decoder(threads), data, piece, room, true);
    ASSERT_EQ(got, want) << what << ", " << threads << " threads, pieces of " << piece
                         << ", room " << room;
  }
}

TEST(Bzip2Decoders, SeveralThreadsDecodeWholeFilesLikeOne) {
  const std::string a = text(7, 40000), b = text(8, 250000), c = text(9, 3000);
  const std::string empty = bzip2("", 9);
  struct Case {
    std::string name, data, plain;
    bool large;  // too much output for byte-sized room
  };
  const Case cases[] = {
      {"streams of block sizes 1 to 9", bzip2Streams(a, 9), a, false},
      {"one stream of three blocks", bzip2(b, 1), b, false},
      {"one stream of three blocks among streams",
       bzip2Streams(a, 4) + bzip2(b, 1) + bzip2Streams(c, 3), a + b + c, false},
      {"empty streams among others", empty + bzip2(a, 9) + empty + empty + bzip2(c, 2) + empty,
       a + c, false},
      {"an empty stream alone", empty, "", false},
      {"more streams than are held at once", bzip2Streams(b, 60), b, false},
      // Each stream's output is far more than is held of one.
      {"a stream of 9 MiB of one byte among others",
       bzip2(c, 3) + bzip2(std::string(9 << 20, 'x'), 9) + bzip2(c, 5) + bzip2(a, 9),
       c + std::string(9 << 20, 'x') + c + a, true},
  };
  for (const Case& k : cases) {
    const Outcome got = decodeAll(*loom::makeBzip2Decoder(2), k.data, 1 << 20, 1 << 20);
    EXPECT_EQ(got.result, Decoder::Result::End) << k.name;
    EXPECT_TRUE(got.bytes == k.plain) << k.name;
    if (k.large) {
      expectBzip2Same(k.name, k.data, {std::begin(kLargeSizes), std::end(kLargeSizes)});
    } else {
      expectBzip2Same(k.name, k.data, {std::begin(kAllSizes), std::end(kAllSizes)});
      expectBzip2Same(k.name, k.data, {{1 << 20, 1 << 20}, {100, 333}}, 4);
    }
  }
}

// Where damage is most telling: all of each stream's header and of the
// bytes around its end, and every 199th byte in between (a block's other
// bytes fail its check alike).
std::vector<std::size_t> telling(const std::string& data, const std::vector<std::size_t>& starts) {
  std::set<std::size_t> at;
  for (std::size_t start : starts) {
    for (std::size_t i = start >= 12 ? start - 12 : 0; i < start + 24; ++i) at.insert(i);
  }
  for (std::size_t i = data.size() >= 12 ? data.size() - 12 : 0; i <= data.size(); ++i) {
    at.insert(i);
  }
  for (std::size_t i = 0; i < data.size(); i += 199) at.insert(i);
  std::vector<std::size_t> in;
  for (std::size_t i : at) {
    if (i <= data.size()) in.push_back(i);
  }
  return in;
}

std::string sampleStreams(std::vector<std::size_t>* starts) {
  std::string data = bzip2Streams(text(10, 24000), 9, starts);
  // An empty stream, and a stream of two blocks at the end.
  starts->push_back(data.size());
  data += bzip2("", 4);
  starts->push_back(data.size());
  data += bzip2(text(11, 150000), 1);
  return data;
}

TEST(Bzip2Decoders, SeveralThreadsStopLikeOneAtEveryCut) {
  std::vector<std::size_t> starts;
  const std::string data = sampleStreams(&starts);
  for (std::size_t cut : telling(data, starts)) {
    const std::string what = "cut at " + std::to_string(cut) + " of " + std::to_string(data.size());
    expectBzip2Same(what, data.substr(0, cut), {{1 << 20, 1 << 20}, {61, 4096}});
  }
}

TEST(Bzip2Decoders, SeveralThreadsStopLikeOneAtEveryDamagedByte) {
  std::vector<std::size_t> starts;
  const std::string data = sampleStreams(&starts);
  for (std::size_t i : telling(data, starts)) {
    if (i == data.size()) continue;
    for (unsigned char mask : {0x01, 0xff}) {
      std::string bad = data;
      bad[i] = static_cast<char>(bad[i] ^ mask);
      const std::string what = "byte " + std::to_string(i) + " ^ " + std::to_string(mask);
      expectBzip2Same(what, bad, {{1 << 20, 1 << 20}, {61, 4096}});
    }
  }
}

// Bytes that look like the start of a stream where none starts, and bytes
// after the last stream.
TEST(Bzip2Decoders, SeveralThreadsStopLikeOneAtFalseStartsAndTrailingBytes) {
  std::vector<std::size_t> starts;
  const std::string data = sampleStreams(&starts);
  const std::string start = "BZh91AY&SY"s, end = "BZh9\x17\x72\x45\x38\x50\x90"s;
  const std::string empty = bzip2("", 9);
  struct Case {
    std::string name, data;
  };
  std::vector<Case> cases;
  for (std::size_t at : {starts[2], starts[5], starts[9]}) {
    const std::string where = " at " + std::to_string(at);
    cases.push_back({"a start put between streams" + where, data.substr(0, at) + start +
                                                                data.substr(at)});
    cases.push_back({"an empty stream's start put between streams" + where,
                     data.substr(0, at) + end + data.substr(at)});
    cases.push_back({"a start put inside a stream" + where,
                     data.substr(0, at + 40) + start + data.substr(at + 40)});
    cases.push_back({"a start written over a stream's bytes" + where,
                     data.substr(0, at + 40) + start + data.substr(at + 40 + start.size())});
    cases.push_back({"a stream's start written over a stream's" + where,
                     data.substr(0, at) + "BZh1" + data.substr(at + 4)});
  }
  const std::string tails[] = {
      "garbage"s, "\0"s, "B"s, "BZh"s, "BZh9"s, start, start + "garbage", end,
      end + "\0\0\0"s, empty.substr(0, empty.size() - 1), empty + "x", data.substr(0, 300),
  };
  for (const std::string& tail : tails) {
    cases.push_back({"a tail of " + std::to_string(tail.size()) + " bytes", data + tail});
  }
  cases.push_back({"garbage before the first stream", "x" + data});
  cases.push_back({"no stream at all", std::string(5000, 'x')});
  cases.push_back({"nothing", ""});
  for (const Case& c : cases) {
    expectBzip2Same(c.name, c.data, {std::begin(kAllSizes), std::end(kAllSizes)});
  }
}

}  // namespace
