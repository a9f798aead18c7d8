// xz through liblzma; concatenated streams (and the padding between them)
// are decoded one after another.
#include <lzma.h>

#include <cstdint>
#include <new>

#include "input/format_decoders.h"

namespace loom {

namespace {

class XzDecoder final : public Decoder {
 public:
  XzDecoder() {
    if (lzma_stream_decoder(&s_, UINT64_MAX, LZMA_CONCATENATED) != LZMA_OK) {
      throw std::bad_alloc();
    }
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

std::unique_ptr<Decoder> makeXzDecoder() { return std::make_unique<XzDecoder>(); }

}  // namespace loom
