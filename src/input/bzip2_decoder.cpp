// bzip2 through libbz2. Several streams one after another (as parallel
// compressors write them) are decoded in turn.
#include <bzlib.h>

#include <new>

#include "input/format_decoders.h"

namespace loom {

namespace {

class Bzip2Decoder final : public Decoder {
 public:
  Bzip2Decoder() { start(); }
  ~Bzip2Decoder() override { BZ2_bzDecompressEnd(&b_); }

  Result decode(const unsigned char*& in, std::size_t& inSize, unsigned char*& out,
                std::size_t& outSize, bool last) override {
    // Chunks stay far below 4 GiB, the library's limit per call.
    b_.next_in = reinterpret_cast<char*>(const_cast<unsigned char*>(in));
    b_.avail_in = static_cast<unsigned>(inSize);
    b_.next_out = reinterpret_cast<char*>(out);
    b_.avail_out = static_cast<unsigned>(outSize);
    Result result = Result::Ok;
    for (;;) {
      if (b_.avail_out == 0) break;
      if (b_.avail_in == 0) {
        if (streamEnded_ && last) result = Result::End;
        if (streamEnded_ || !last) break;
      } else if (streamEnded_) {
        // The next stream: the library decodes one per setup.
        char* nextIn = b_.next_in;
        const unsigned availIn = b_.avail_in;
        char* nextOut = b_.next_out;
        const unsigned availOut = b_.avail_out;
        BZ2_bzDecompressEnd(&b_);
        start();
        b_.next_in = nextIn;
        b_.avail_in = availIn;
        b_.next_out = nextOut;
        b_.avail_out = availOut;
      }
      const unsigned inBefore = b_.avail_in;
      const unsigned outBefore = b_.avail_out;
      const int ret = BZ2_bzDecompress(&b_);
      if (ret == BZ_STREAM_END) {
        streamEnded_ = true;
      } else if (ret == BZ_OK) {
        if (last && b_.avail_in == 0 && inBefore == 0 && b_.avail_out == outBefore) {
          result = Result::Truncated;
          break;
        }
      } else {
        result = ret == BZ_MEM_ERROR ? Result::NoMemory : Result::Corrupt;
        break;
      }
    }
    in = reinterpret_cast<const unsigned char*>(b_.next_in);
    inSize = b_.avail_in;
    out = reinterpret_cast<unsigned char*>(b_.next_out);
    outSize = b_.avail_out;
    return result;
  }

 private:
  void start() {
    b_ = bz_stream{};
    if (BZ2_bzDecompressInit(&b_, 0, 0) != BZ_OK) throw std::bad_alloc();
    streamEnded_ = false;
  }

  bz_stream b_{};
  bool streamEnded_ = false;
};

}  // namespace

std::unique_ptr<Decoder> makeBzip2Decoder() { return std::make_unique<Bzip2Decoder>(); }

}  // namespace loom
