// zstd through libzstd's streaming decoder, which goes on from one frame to
// the next by itself.
#include <zstd.h>
#include <zstd_errors.h>

#include <new>

#include "input/format_decoders.h"

namespace loom {

namespace {

class ZstdDecoder final : public Decoder {
 public:
  ZstdDecoder() : d_(ZSTD_createDStream()) {
    if (d_ == nullptr) throw std::bad_alloc();
  }
  ~ZstdDecoder() override { ZSTD_freeDStream(d_); }

  Result decode(const unsigned char*& in, std::size_t& inSize, unsigned char*& out,
                std::size_t& outSize, bool last) override {
    ZSTD_inBuffer input{in, inSize, 0};
    ZSTD_outBuffer output{out, outSize, 0};
    Result result = Result::Ok;
    for (;;) {
      if (output.pos == output.size) break;
      if (input.pos == input.size) {
        if (!last) break;
        if (hint_ == 0) {
          result = Result::End;
          break;
        }
      }
      const std::size_t produced = output.pos;
      const std::size_t ret = ZSTD_decompressStream(d_, &output, &input);
      if (ZSTD_isError(ret)) {
        // Like the zstd tool, the decoder keeps to windows of up to
        // 128 MiB unless told otherwise; a frame that wants more (zstd
        // --long=31) is refused for its memory.
        const ZSTD_ErrorCode code = ZSTD_getErrorCode(ret);
        result = code == ZSTD_error_memory_allocation ||
                         code == ZSTD_error_frameParameter_windowTooLarge
                     ? Result::NoMemory
                     : Result::Corrupt;
        break;
      }
      // 0: a frame ended and all of it was handed out.
      hint_ = ret;
      if (input.pos == input.size && last && hint_ != 0 && output.pos == produced) {
        result = Result::Truncated;
        break;
      }
    }
    in += input.pos;
    inSize -= input.pos;
    out += output.pos;
    outSize -= output.pos;
    return result;
  }

 private:
  ZSTD_DStream* d_;
  std::size_t hint_ = 1;  // inside a frame until one has ended
};

}  // namespace

std::unique_ptr<Decoder> makeZstdDecoder() { return std::make_unique<ZstdDecoder>(); }

}  // namespace loom
