// zstd through libzstd's streaming decoder, which goes on from one frame to
// the next by itself.
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <new>

#include "input/format_decoders.h"

namespace loom {

namespace {

// Well below a block (ZSTD_BLOCKSIZE_MAX, 128 KiB); a call costs far less
// than decoding this much.
constexpr std::size_t kStep = std::size_t{16} << 10;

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
      // A call that fails hands out nothing of what it wrote: with room for
      // a whole frame it decodes all of it in one go, and a call that hands
      // out the end of a block goes on to decode the next one. In small
      // steps, no more than one step before the damage is lost with it.
      ZSTD_outBuffer step{out, std::min(output.size, output.pos + kStep), output.pos};
      const std::size_t ret = ZSTD_decompressStream(d_, &step, &input);
      output.pos = step.pos;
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
