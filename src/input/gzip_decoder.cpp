// gzip through zlib, where ISA-L is not installed, and the reference the
// ISA-L decoder is held to. Several members, as `cat a.gz b.gz` or an appending
// writer leave them, are decoded one after another.
#include <zlib.h>

#include <new>

#include "input/format_decoders.h"

namespace loom {

namespace {

class GzipDecoder final : public Decoder {
 public:
  GzipDecoder() {
    // 16: the gzip wrapper only, with its CRC and length checked.
    if (inflateInit2(&z_, MAX_WBITS + 16) != Z_OK) throw std::bad_alloc();
  }
  ~GzipDecoder() override { inflateEnd(&z_); }

  Result decode(const unsigned char*& in, std::size_t& inSize, unsigned char*& out,
                std::size_t& outSize, bool last) override {
    // Chunks stay far below 4 GiB, zlib's limit per call.
    z_.next_in = const_cast<unsigned char*>(in);
    z_.avail_in = static_cast<uInt>(inSize);
    z_.next_out = out;
    z_.avail_out = static_cast<uInt>(outSize);
    Result result = Result::Ok;
    for (;;) {
      if (z_.avail_out == 0) break;
      if (z_.avail_in == 0) {
        if (memberEnded_ && last) result = Result::End;
        if (memberEnded_ || !last) break;
      } else if (memberEnded_) {
        // Tapes and block devices pad the last member with zero bytes up to
        // their block size; gzip ignores them, and so do we. A member or any
        // other byte after them is damage.
        if (padding_ || *z_.next_in == 0) {
          padding_ = true;
          while (z_.avail_in > 0 && *z_.next_in == 0) {
            ++z_.next_in;
            --z_.avail_in;
          }
          if (z_.avail_in > 0) {
            result = Result::Corrupt;
            break;
          }
          continue;
        }
        inflateReset(&z_);
        memberEnded_ = false;
      }
      const int ret = inflate(&z_, Z_NO_FLUSH);
      if (ret == Z_STREAM_END) {
        memberEnded_ = true;
      } else if (ret == Z_BUF_ERROR) {
        // No progress: out of input (the room for output is not full).
        if (last) result = Result::Truncated;
        break;
      } else if (ret == Z_MEM_ERROR) {
        result = Result::NoMemory;
        break;
      } else if (ret != Z_OK) {
        result = Result::Corrupt;
        break;
      }
    }
    in = z_.next_in;
    inSize = z_.avail_in;
    out = z_.next_out;
    outSize = z_.avail_out;
    return result;
  }

 private:
  z_stream z_{};
  bool memberEnded_ = false;
  bool padding_ = false;  // zero bytes after the last member
};

}  // namespace

std::unique_ptr<Decoder> makeZlibGzipDecoder() { return std::make_unique<GzipDecoder>(); }

}  // namespace loom
