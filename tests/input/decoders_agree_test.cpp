// The fast decoders are held to the plain ones: gzip over ISA-L to gzip
// over zlib, xz on two threads to xz on one. For whole files and for every
// kind of damage, the same bytes come out before the same result, whatever
// the sizes of the input pieces and of the room for output. (Built without
// ISA-L, only zlib's own gzip cases run.)
#include <gtest/gtest.h>

#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <random>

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
// time, as the decoding thread does.
Outcome decodeAll(Decoder& decoder, const std::string& data, std::size_t piece,
                  std::size_t room) {
  Outcome o;
  std::string out(room, '\0');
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
    unsigned char* outPtr = reinterpret_cast<unsigned char*>(out.data());
    std::size_t outSize = room;
    const std::size_t inBefore = inSize;
    o.result = decoder.decode(in, inSize, outPtr, outSize, last);
    o.bytes.append(out.data(), room - outSize);
    if (o.result != Decoder::Result::Ok) return o;
    if (inSize == inBefore && outSize == room && (inSize > 0 || last)) {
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

}  // namespace
