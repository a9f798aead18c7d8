// xz through liblzma; concatenated streams (and the padding between them)
// are decoded one after another. The blocks of a stream that says their
// sizes in their headers, as `xz -T0` writes them, are decoded on several
// threads at once; the output, and at damage the bytes handed out before
// the fault, are those of decoding on one thread.
#include <lzma.h>

#include <algorithm>
#include <cstdint>
#include <new>

#include "input/format_decoders.h"

namespace loom {

namespace {

class XzDecoder final : public Decoder {
 public:
  explicit XzDecoder(unsigned threads) {
    lzma_mt mt{};
    mt.flags = LZMA_CONCATENATED;
    mt.threads = std::max(1u, threads);
    // The blocks in flight fit here (xz -T0 -6 writes 24 MiB blocks);
    // larger ones are decoded on one thread, as without threads.
    mt.memlimit_threading = std::uint64_t{512} << 20;
    mt.memlimit_stop = UINT64_MAX;
    if (lzma_stream_decoder_mt(&s_, &mt) != LZMA_OK) throw std::bad_alloc();
  }
  ~XzDecoder() override { lzma_end(&s_); }

  Result decode(const unsigned char*& in, std::size_t& inSize, unsigned char*& out,
                std::size_t& outSize, bool last) override {
    s_.next_in = in;
    s_.avail_in = inSize;
    s_.next_out = out;
    s_.avail_out = outSize;
    Result result = Result::Ok;
    for (;;) {
      if (s_.avail_out == 0) break;
      if (s_.avail_in == 0 && !last) break;
      // With several streams allowed, only LZMA_FINISH tells the decoder
      // that no further stream follows.
      const lzma_ret ret = lzma_code(&s_, last ? LZMA_FINISH : LZMA_RUN);
      if (ret == LZMA_OK) continue;
      if (ret == LZMA_STREAM_END) {
        result = Result::End;
      } else if (ret == LZMA_BUF_ERROR) {
        // No progress twice in a row: out of input.
        if (last) result = Result::Truncated;
      } else if (ret == LZMA_MEM_ERROR || ret == LZMA_MEMLIMIT_ERROR) {
        result = Result::NoMemory;
      } else {
        result = Result::Corrupt;
      }
      break;
    }
    in = s_.next_in;
    inSize = s_.avail_in;
    out = s_.next_out;
    outSize = s_.avail_out;
    return result;
  }

 private:
  lzma_stream s_ = LZMA_STREAM_INIT;
};

}  // namespace

std::unique_ptr<Decoder> makeXzDecoder(unsigned threads) {
  return std::make_unique<XzDecoder>(threads);
}

}  // namespace loom
