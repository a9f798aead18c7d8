#pragma once
// Compressed logs, told apart by their first bytes and never by their name:
// gzip, zstd, xz and bzip2, each possibly several members, frames or
// streams one after another, as rotation tools and `cat` leave them.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace loom {

enum class Compression { None, Gzip, Zstd, Xz, Bzip2 };

// Enough bytes of the start of a file to tell every format.
inline constexpr std::size_t kCompressionHeadSize = 10;

// The format whose magic bytes start `head`; None for a plain log. A text
// line never starts with these bytes.
Compression detectCompression(std::string_view head);

// "gzip", "zstd", "xz", "bzip2".
const char* compressionName(Compression format);

// One streaming decoder.
class Decoder {
 public:
  enum class Result {
    Ok,         // wants more input or more room for output
    End,        // the last input ended at the end of a member, frame or stream
    Corrupt,    // the data is damaged
    Truncated,  // the last input ended inside a member, frame or stream
    NoMemory,
  };
  virtual ~Decoder() = default;
  // Decodes from [in, in + inSize) into [out, out + outSize), moving both
  // forward. `last`: no input follows the bytes given now.
  virtual Result decode(const unsigned char*& in, std::size_t& inSize, unsigned char*& out,
                        std::size_t& outSize, bool last) = 0;
};

// Reads the compressed input again from `offset` bytes after its start into
// `buf`: the count, 0 at its end, -1 on an error.
using Reread = std::function<ssize_t(std::uint64_t offset, unsigned char* buf, std::size_t size)>;

// A decoder for `format` (not None). Throws std::bad_alloc when the
// library cannot set one up. `reread`, for input that can be read again (a
// regular file), lets gzip decode through ISA-L: at damage it goes back over
// the member to stop exactly where zlib stops.
std::unique_ptr<Decoder> makeDecoder(Compression format, Reread reread = {});

}  // namespace loom
