// gzip through ISA-L's inflate, two to three times faster than zlib's on
// logs. It must decode exactly what the zlib decoder decodes and stop at the
// same faults with the same bytes handed out before them, so each member is
// read in three parts: the header by zlib itself (which stops right after
// it), the deflate data by ISA-L, and the CRC and length here, in zlib's
// order. At damaged deflate data (and at the end of a cut file) ISA-L may
// have written bytes past the point where zlib stops; those are taken back
// (the call's output is not handed out before it returns), and the member
// is read again from its start by the zlib decoder, which goes on from the
// bytes handed out before this call and ends the file where zlib ends it.
// Zero bytes after the last member end the file; any other byte after it
// is damage.
#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "input/format_decoders.h"

namespace loom {

namespace {

class IsalGzipDecoder final : public Decoder {
 public:
  explicit IsalGzipDecoder(Reread reread) : reread_(std::move(reread)), s_(new inflate_state{}) {
    // 16: the gzip wrapper only.
    if (inflateInit2(&header_, MAX_WBITS + 16) != Z_OK) throw std::bad_alloc();
  }
  ~IsalGzipDecoder() override { inflateEnd(&header_); }

  Result decode(const unsigned char*& in, std::size_t& inSize, unsigned char*& out,
                std::size_t& outSize, bool last) override {
    if (replay_) {
      // The caller's input is the same file, read here again.
      in += inSize;
      inSize = 0;
      return replay(out, outSize);
    }
    const unsigned char* next = in;
    entry_ = in;
    keptOut_ = out;
    std::size_t avail = inSize;
    Result result = Result::Ok;
    while (result == Result::Ok && outSize > 0) {
      if (avail == 0 && (stage_ == Stage::Between || !last)) {
        if (stage_ == Stage::Between && last) result = Result::End;
        break;
      }
      switch (stage_) {
        case Stage::Between:
          result = between(next, avail);
          break;
        case Stage::Header:
          result = header(next, avail, last);
          break;
        case Stage::Deflate:
          result = deflate(next, avail, out, outSize, last);
          break;
        case Stage::Trailer:
          result = trailer(next, avail, out, outSize, last);
          break;
      }
      if (result == Result::Ok && avail == 0 && !last) break;
    }
    consumed_ += static_cast<std::uint64_t>(next - in);
    in = next;
    inSize = avail;
    if (result == kReplay) {
      in += inSize;
      inSize = 0;
      return replay(out, outSize);
    }
    return result;
  }

 private:
  enum class Stage { Header, Deflate, Trailer, Between };
  // Within this file: the member is read again by zlib.
  static constexpr Result kReplay = static_cast<Result>(100);

  // After a member: another one, zero padding up to the end, or damage.
  Result between(const unsigned char*& next, std::size_t& avail) {
    // Tapes and block devices pad the last member with zero bytes up to
    // their block size; gzip ignores them, and so do we. A member or any
    // other byte after them is damage.
    if (padding_ || *next == 0) {
      padding_ = true;
      while (avail > 0 && *next == 0) {
        ++next;
        --avail;
      }
      return avail > 0 ? Result::Corrupt : Result::Ok;
    }
    inflateReset(&header_);
    stage_ = Stage::Header;
    memberStart_ = consumed_ + static_cast<std::uint64_t>(next - entry_);
    return Result::Ok;
  }

  // zlib reads the header, with every check it makes, and stops where the
  // deflate data starts.
  Result header(const unsigned char*& next, std::size_t& avail, bool last) {
    unsigned char none;
    header_.next_in = const_cast<unsigned char*>(next);
    header_.avail_in = static_cast<uInt>(avail);
    header_.next_out = &none;
    header_.avail_out = 1;
    const int ret = inflate(&header_, Z_BLOCK);
    next = header_.next_in;
    avail = header_.avail_in;
    if (ret == Z_BUF_ERROR) return last ? Result::Truncated : Result::Ok;
    if (ret == Z_MEM_ERROR) return Result::NoMemory;
    if (ret != Z_OK) return Result::Corrupt;
    // 128: at the start of a deflate block, which here is the first.
    if ((header_.data_type & 128) != 0) {
      isal_inflate_init(s_.get());
      keptOut_ = nullptr;  // set by deflate() below
      // The CRC of the output is kept; the trailer is read below.
      s_->crc_flag = ISAL_GZIP_NO_HDR;
      stage_ = Stage::Deflate;
      trailerSize_ = 0;
    }
    return Result::Ok;
  }

  Result deflate(const unsigned char*& next, std::size_t& avail, unsigned char*& out,
                 std::size_t& outSize, bool last) {
    // Where this call's output of the member starts.
    if (keptOut_ == nullptr) keptOut_ = out;
    // Chunks stay far below 4 GiB, the library's limit per call.
    s_->next_in = const_cast<unsigned char*>(next);
    s_->avail_in = static_cast<std::uint32_t>(avail);
    s_->next_out = out;
    s_->avail_out = static_cast<std::uint32_t>(outSize);
    const int ret = isal_inflate(s_.get());
    next = s_->next_in;
    avail = s_->avail_in;
    out = s_->next_out;
    outSize = s_->avail_out;
    // An invalid block, symbol or distance.
    if (ret != ISAL_DECOMP_OK) return startReplay(Result::Corrupt, out, outSize);
    if (s_->block_state == ISAL_BLOCK_FINISH) {
      // Whole bytes the library read past the end of the deflate data
      // belong to the trailer; the bits of the last byte's rest are padding.
      const int bits = s_->read_in_length;
      const std::uint64_t rest = s_->read_in >> (bits % 8);
      for (int i = 0; i < bits / 8 && trailerSize_ < sizeof trailer_; ++i) {
        trailer_[trailerSize_++] = static_cast<unsigned char>(rest >> (8 * i));
      }
      stage_ = Stage::Trailer;
      return checkTrailer(out, outSize);
    }
    if (outSize > 0 && avail == 0 && last) return startReplay(Result::Truncated, out, outSize);
    return Result::Ok;
  }

  // The zlib decoder takes over from the start of the member, its output
  // dropped up to what ISA-L handed out before this call; what ISA-L wrote
  // in this call is taken back.
  Result startReplay(Result fault, unsigned char*& out, std::size_t& outSize) {
    if (!reread_) return fault;
    const auto written = static_cast<std::size_t>(out - keptOut_);
    out = const_cast<unsigned char*>(keptOut_);
    outSize += written;
    replay_ = makeZlibGzipDecoder();
    replayAt_ = memberStart_;
    skip_ = s_->total_out - written;
    fault_ = fault;
    input_.resize(std::size_t{256} << 10);
    scratch_.resize(std::size_t{64} << 10);
    return kReplay;
  }

  Result replay(unsigned char*& out, std::size_t& outSize) {
    while (outSize > 0) {
      if (replaySize_ == 0 && !replayLast_) {
        const ssize_t n = reread_(replayAt_, input_.data(), input_.size());
        // The file could be read before: keep the fault ISA-L found.
        if (n < 0) return fault_;
        if (n == 0) replayLast_ = true;
        replayNext_ = input_.data();
        replaySize_ = static_cast<std::size_t>(n);
        replayAt_ += static_cast<std::uint64_t>(n);
      }
      unsigned char* to = out;
      std::size_t room = outSize;
      if (skip_ > 0) {
        to = scratch_.data();
        room = static_cast<std::size_t>(std::min<std::uint64_t>(skip_, scratch_.size()));
      }
      const std::size_t roomBefore = room;
      const std::size_t inBefore = replaySize_;
      const Result result = replay_->decode(replayNext_, replaySize_, to, room, replayLast_);
      if (skip_ > 0) {
        skip_ -= roomBefore - room;
      } else {
        out = to;
        outSize = room;
      }
      if (result != Result::Ok) return result;
      if (room == roomBefore && replaySize_ == inBefore && (replaySize_ > 0 || replayLast_)) {
        return fault_;  // no progress: cannot happen with zlib
      }
    }
    return Result::Ok;
  }

  Result trailer(const unsigned char*& next, std::size_t& avail, unsigned char*& out,
                 std::size_t& outSize, bool last) {
    while (avail > 0 && trailerSize_ < sizeof trailer_) {
      trailer_[trailerSize_++] = *next++;
      --avail;
    }
    const Result result = checkTrailer(out, outSize);
    if (result == Result::Ok && stage_ == Stage::Trailer && avail == 0 && last) {
      return Result::Truncated;
    }
    return result;
  }

  // As zlib does: the CRC as soon as its four bytes are there, then the
  // length modulo 2^32. ISA-L takes some damaged blocks that zlib refuses
  // (Huffman codes that are incomplete or over-subscribed) and may decode
  // them to the end of the member: zlib then decides what was in it.
  Result checkTrailer(unsigned char*& out, std::size_t& outSize) {
    auto word = [this](int at) {
      return std::uint32_t{trailer_[at]} | std::uint32_t{trailer_[at + 1]} << 8 |
             std::uint32_t{trailer_[at + 2]} << 16 | std::uint32_t{trailer_[at + 3]} << 24;
    };
    if (trailerSize_ >= 4 && word(0) != s_->crc) return startReplay(Result::Corrupt, out, outSize);
    if (trailerSize_ == 8) {
      if (word(4) != s_->total_out) return startReplay(Result::Corrupt, out, outSize);
      stage_ = Stage::Between;
    }
    return Result::Ok;
  }

  Reread reread_;
  z_stream header_{};
  // About 100 KiB: on the heap.
  std::unique_ptr<inflate_state> s_;
  Stage stage_ = Stage::Header;
  unsigned char trailer_[8] = {};
  std::size_t trailerSize_ = 0;
  bool padding_ = false;  // zero bytes after the last member

  // Where the input is: bytes taken before this call, and where the
  // current call's input started.
  std::uint64_t consumed_ = 0;
  const unsigned char* entry_ = nullptr;
  // Where the output of the current member starts in this call's room.
  const unsigned char* keptOut_ = nullptr;
  std::uint64_t memberStart_ = 0;

  // Going over a damaged member again with zlib.
  std::unique_ptr<Decoder> replay_;
  Result fault_ = Result::Corrupt;
  std::uint64_t replayAt_ = 0;  // the next byte to read
  std::uint64_t skip_ = 0;      // output still to drop
  std::vector<unsigned char> input_, scratch_;
  const unsigned char* replayNext_ = nullptr;
  std::size_t replaySize_ = 0;
  bool replayLast_ = false;
};

}  // namespace

std::unique_ptr<Decoder> makeIsalGzipDecoder(Reread reread) {
  return std::make_unique<IsalGzipDecoder>(std::move(reread));
}

}  // namespace loom
