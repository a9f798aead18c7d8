#include "input/marker_line_reader.h"

#include "input/byte_source.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace loom {

namespace {

constexpr std::size_t kHugePageHint = std::size_t{2} << 20;

}  // namespace

MarkerLineReader::MarkerLineReader(int fd, std::string_view marker, std::size_t bufferSize)
    : fd_(fd),
      marker_(marker),
      capacity_(std::max(std::min(bufferSize, kDefaultLineLimit + 1), marker.size() + 1)) {
  assert(!marker.empty() && "the search arithmetic needs a marker");
  resize(capacity_);
}

MarkerLineReader::MarkerLineReader(ByteSource& source, std::string_view marker,
                                   std::size_t bufferSize)
    : MarkerLineReader(-1, marker, bufferSize) {
  source_ = &source;
}

void MarkerLineReader::preload(std::string_view bytes) {
  assert(end_ + bytes.size() <= lineLimit_ + 1 && "a longer line would fit the buffer");
  if (capacity_ - end_ < bytes.size()) resize(end_ + bytes.size());
  std::memcpy(buf_.get() + end_, bytes.data(), bytes.size());
  end_ += bytes.size();
  inputAt_ += bytes.size();
}

void MarkerLineReader::skipLinesLongerThan(std::size_t limit,
                                           std::function<void(std::uint64_t)> skipped) {
  assert(limit >= marker_.size() && "a marker line must fit");
  assert(end_ == 0 && "set before the first byte");
  lineLimit_ = limit;
  onLongLine_ = std::move(skipped);
  if (capacity_ > limit + 1) resize(limit + 1);
}

void MarkerLineReader::resize(std::size_t capacity) {
  void* moved = buf_ ? ::mremap(buf_.get(), capacity_, capacity, MREMAP_MAYMOVE)
                     : ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (moved == MAP_FAILED) throw std::bad_alloc();
  // A hint: on huge pages the kernel's copy into a new buffer takes a few
  // page faults instead of one per 4 KiB.
  if (capacity >= kHugePageHint) ::madvise(moved, capacity, MADV_HUGEPAGE);
  buf_.release();
  buf_ = std::unique_ptr<char, Unmap>(static_cast<char*>(moved), Unmap{capacity});
  capacity_ = capacity;
}

void MarkerLineReader::Unmap::operator()(char* p) const { ::munmap(p, length); }

// The marker's first byte is rare in a log, so memchr jumps from one
// candidate to the next; this costs far less per call than memmem, which
// is called about once per line.
const char* MarkerLineReader::findMarker(const char* p, std::size_t n) const {
  const std::size_t m = marker_.size();
  const char first = marker_.front();
  while (n >= m) {
    const char* c = static_cast<const char*>(std::memchr(p, first, n - m + 1));
    if (c == nullptr) return nullptr;
    // The rest compared whole: the marker is short, and a call to memcmp
    // per line costs more than the bytes.
    bool differs = false;
    for (std::size_t i = 1; i < m; ++i) differs |= c[i] != marker_[i];
    if (!differs) return c;
    n -= static_cast<std::size_t>(c - p) + 1;
    p = c + 1;
  }
  return nullptr;
}

bool MarkerLineReader::next(std::string_view& line) {
  const std::size_t m = marker_.size();
  for (;;) {
    const char* const b = buf_.get();  // fill() may move the buffer
    if (!inHitLine_) {
      const char* hit = findMarker(b + scan_, end_ - scan_);
      if (hit == nullptr) {
        if (eof_) return false;
        // Whole lines without the marker are dropped; the unfinished last
        // one is kept, and only its last m-1 bytes need searching again.
        const void* nl = ::memrchr(b + scan_, '\n', end_ - scan_);
        if (nl != nullptr) begin_ = static_cast<const char*>(nl) - b + 1;
        scan_ = std::max(begin_, end_ >= m ? end_ - (m - 1) : 0);
        fill();
        continue;
      }
      const std::size_t h = hit - b;
      const void* nl = ::memrchr(b + scan_, '\n', h - scan_);
      lineStart_ = nl != nullptr ? static_cast<const char*>(nl) - b + 1 : begin_;
      eolScan_ = h + m;
      inHitLine_ = true;
    }
    const void* eol = std::memchr(b + eolScan_, '\n', end_ - eolScan_);
    if (eol == nullptr && eof_ && cutShort_) return false;
    if (eol != nullptr || eof_) {
      const std::size_t lineEnd = eol != nullptr ? static_cast<const char*>(eol) - b : end_;
      line = std::string_view(b + lineStart_, lineEnd - lineStart_);
      begin_ = scan_ = eolScan_ = eol != nullptr ? lineEnd + 1 : end_;
      inHitLine_ = false;
      return true;
    }
    begin_ = lineStart_;
    eolScan_ = end_;
    fill();
  }
}

void MarkerLineReader::fill() {
  if (begin_ > 0) {
    const std::size_t keep = end_ - begin_;
    std::memmove(buf_.get(), buf_.get() + begin_, keep);
    scan_ -= begin_;
    if (inHitLine_) {
      lineStart_ -= begin_;
      eolScan_ -= begin_;
    }
    end_ = keep;
    begin_ = 0;
  }
  // The buffer now holds one unfinished line, and nothing else.
  if (end_ > lineLimit_) {
    skipLongLine();
    return;
  }
  if (end_ == capacity_) {
    // One line fills the whole buffer; it may grow to one byte past the
    // limit, which tells a line at the limit from a longer one.
    resize(std::min(capacity_ * 2, lineLimit_ + 1));
  }
  readMore();
}

// Reads on past the end of the line that fills the buffer, keeping none of
// it; the buffer is left with what follows the line's "\n".
void MarkerLineReader::skipLongLine() {
  if (onLongLine_) onLongLine_(inputAt_ - end_);
  inHitLine_ = false;
  begin_ = scan_ = 0;
  for (;;) {
    end_ = 0;
    readMore();
    if (const void* nl = std::memchr(buf_.get(), '\n', end_)) {
      begin_ = scan_ = static_cast<const char*>(nl) - buf_.get() + 1;
      return;
    }
    if (eof_) {
      end_ = 0;
      return;
    }
  }
}

void MarkerLineReader::readMore() {
  for (;;) {
    const std::size_t room =
        static_cast<std::size_t>(std::min<std::uint64_t>(capacity_ - end_, remaining_));
    if (room == 0) {
      eof_ = true;
      return;
    }
    const ssize_t n =
        source_ != nullptr ? source_->read(buf_.get() + end_, room)
        : positional_      ? ::pread(fd_, buf_.get() + end_, room, static_cast<off_t>(offset_))
                           : ::read(fd_, buf_.get() + end_, room);
    if (n > 0) {
      end_ += static_cast<std::size_t>(n);
      bytesRead_ += static_cast<std::uint64_t>(n);
      offset_ += static_cast<std::uint64_t>(n);
      inputAt_ += static_cast<std::uint64_t>(n);
      if (remaining_ != ~std::uint64_t{0}) remaining_ -= static_cast<std::uint64_t>(n);
      if (onRead_) onRead_(bytesRead_);
      return;
    }
    if (source_ != nullptr) {
      cutShort_ = n < 0;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0) {
      readError_ = errno;
    }
    eof_ = true;
    return;
  }
}

}  // namespace loom
