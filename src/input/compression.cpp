#include "input/compression.h"

#include <thread>
#include <utility>

#include "input/format_decoders.h"

namespace loom {

namespace {

bool startsWith(std::string_view head, std::string_view magic) {
  return head.substr(0, magic.size()) == magic;
}

}  // namespace

Compression detectCompression(std::string_view head) {
  using namespace std::string_view_literals;
  // gzip by its magic alone: a damaged method byte or flags are the
  // decoder's to find, as a fault of the file. Read as text, its records
  // would be lost without a word.
  if (startsWith(head, "\x1f\x8b"sv)) return Compression::Gzip;
  if (startsWith(head, "\x28\xb5\x2f\xfd"sv)) return Compression::Zstd;
  // A zstd skippable frame may come first.
  if (head.size() >= 4 && (static_cast<unsigned char>(head[0]) & 0xf0) == 0x50 &&
      head.substr(1, 3) == "\x2a\x4d\x18"sv) {
    return Compression::Zstd;
  }
  if (startsWith(head, "\xfd" "7zXZ\0"sv)) return Compression::Xz;
  // "BZh" and the block size are letters a log line might start with; the
  // magic of the first block (or of the end of an empty stream) is not.
  if (head.size() >= 10 && startsWith(head, "BZh") && head[3] >= '1' && head[3] <= '9' &&
      (head.substr(4, 6) == "\x31\x41\x59\x26\x53\x59"sv ||
       head.substr(4, 6) == "\x17\x72\x45\x38\x50\x90"sv)) {
    return Compression::Bzip2;
  }
  return Compression::None;
}

const char* compressionName(Compression format) {
  switch (format) {
    case Compression::Gzip: return "gzip";
    case Compression::Zstd: return "zstd";
    case Compression::Xz: return "xz";
    case Compression::Bzip2: return "bzip2";
    case Compression::None: break;
  }
  return "plain";
}

std::unique_ptr<Decoder> makeDecoder(Compression format, [[maybe_unused]] Reread reread) {
  switch (format) {
    case Compression::Gzip:
#if LOOM_HAVE_ISAL
      if (reread) return makeIsalGzipDecoder(std::move(reread));
#endif
      return makeZlibGzipDecoder();
    case Compression::Zstd: return makeZstdDecoder();
    case Compression::Xz: return makeXzDecoder(std::thread::hardware_concurrency());
    case Compression::Bzip2: return makeBzip2Decoder(std::thread::hardware_concurrency());
    case Compression::None: break;
  }
  return nullptr;
}

}  // namespace loom
