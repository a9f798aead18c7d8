#pragma once
// Streams a file descriptor and hands out only the lines that contain a
// marker. The marker is searched across the buffer, not line by line;
// lines without it are never looked at one by one.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace loom {

class ByteSource;

class MarkerLineReader {
 public:
  static constexpr std::size_t kDefaultBufferSize = std::size_t{8} << 20;
  // The longest line kept. A longer one (its "\n" not counted) is skipped
  // to its end, so input without line ends cannot fill the memory.
  static constexpr std::size_t kDefaultLineLimit = std::size_t{1} << 30;

  // Does not take ownership of `fd`. The buffer grows only for a line
  // longer than it, up to the line limit.
  MarkerLineReader(int fd, std::string_view marker,
                   std::size_t bufferSize = kDefaultBufferSize);
  // Reads `source` instead of a file descriptor. An input that ends at a
  // fault of the source loses its unfinished last line: it was cut by the
  // damage.
  MarkerLineReader(ByteSource& source, std::string_view marker,
                   std::size_t bufferSize = kDefaultBufferSize);
  MarkerLineReader(const MarkerLineReader&) = delete;
  MarkerLineReader& operator=(const MarkerLineReader&) = delete;

  // The next line holding the marker, without its "\n" (the last line of
  // the input may have none). The view lives until the next call. False at
  // the end of the input; a read error ends the input the same way.
  bool next(std::string_view& line);

  // errno of the read that ended the input, 0 for a plain end of file.
  int readError() const { return readError_; }

  // Reads only the bytes [offset, offset + length) with pread instead of
  // the descriptor's own position, so two readers can share one file.
  void readRange(std::uint64_t offset, std::uint64_t length) {
    positional_ = true;
    offset_ = offset;
    inputAt_ = offset;
    remaining_ = length;
  }

  // Bytes already taken from the descriptor, read before it; no more than
  // the line limit + 1 in all.
  void preload(std::string_view bytes);

  // Called after every read with the bytes read so far.
  void onRead(std::function<void(std::uint64_t)> callback) { onRead_ = std::move(callback); }

  // Lines longer than `limit` bytes (at least the marker's length) are
  // skipped, holding or not the marker; `skipped` is called with the byte
  // offset where each one starts (counted in the file for readRange, from
  // the first preloaded byte otherwise). Shrinks a bigger buffer to
  // `limit` + 1 bytes, so that every longer line fills it; called before
  // preload.
  void skipLinesLongerThan(std::size_t limit,
                           std::function<void(std::uint64_t lineStart)> skipped);

  // The buffer's size now; it never exceeds the line limit + 1.
  std::size_t bufferCapacity() const { return capacity_; }

 private:
  void fill();
  void readMore();
  void skipLongLine();
  void resize(std::size_t capacity);
  const char* findMarker(const char* p, std::size_t n) const;

  int fd_;
  ByteSource* source_ = nullptr;
  std::string_view marker_;
  struct Unmap {
    std::size_t length;
    void operator()(char* p) const;
  };
  // Mapped whole, so a growing buffer is moved by mremap, which moves its
  // pages instead of copying them: it never takes its old and new size at
  // once (realloc may copy a block that sits in the heap).
  std::unique_ptr<char, Unmap> buf_{nullptr, Unmap{0}};
  std::size_t capacity_;
  // Offsets into buf_. [begin_, end_) is unconsumed input and begin_ is
  // always the start of a line; [begin_, scan_) holds no "\n" and no
  // marker start, so the search goes on from scan_.
  std::size_t begin_ = 0;
  std::size_t scan_ = 0;
  std::size_t end_ = 0;
  // A marker was found in the line starting at lineStart_, whose end is
  // still being looked for from eolScan_.
  bool inHitLine_ = false;
  std::size_t lineStart_ = 0;
  std::size_t eolScan_ = 0;
  bool eof_ = false;
  bool cutShort_ = false;  // the source ended at a fault
  int readError_ = 0;
  std::uint64_t bytesRead_ = 0;
  bool positional_ = false;
  std::uint64_t offset_ = 0;
  std::uint64_t remaining_ = ~std::uint64_t{0};
  // Offset in the input of buf_[end_].
  std::uint64_t inputAt_ = 0;
  std::size_t lineLimit_ = kDefaultLineLimit;
  std::function<void(std::uint64_t)> onRead_;
  std::function<void(std::uint64_t)> onLongLine_;
};

}  // namespace loom
