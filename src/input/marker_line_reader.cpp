#include "input/marker_line_reader.h"

#include "input/byte_source.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unistd.h>

namespace loom {

MarkerLineReader::MarkerLineReader(int fd, std::string_view marker, std::size_t bufferSize)
    : fd_(fd),
      marker_(marker),
      capacity_(std::max(bufferSize, marker.size() + 1)) {
  assert(!marker.empty() && "the search arithmetic needs a marker");
  buf_.reset(static_cast<char*>(std::malloc(capacity_)));
  if (!buf_) throw std::bad_alloc();
}

MarkerLineReader::MarkerLineReader(ByteSource& source, std::string_view marker,
                                   std::size_t bufferSize)
    : MarkerLineReader(-1, marker, bufferSize) {
  source_ = &source;
}

void MarkerLineReader::preload(std::string_view bytes) {
  if (capacity_ - end_ < bytes.size()) {
    const std::size_t bigger = end_ + bytes.size();
    char* grown = static_cast<char*>(std::realloc(buf_.get(), bigger));
    if (grown == nullptr) throw std::bad_alloc();
    buf_.release();
    buf_.reset(grown);
    capacity_ = bigger;
  }
  std::memcpy(buf_.get() + end_, bytes.data(), bytes.size());
  end_ += bytes.size();
}

void MarkerLineReader::Free::operator()(char* p) const { std::free(p); }

// The marker's first byte is rare in a log, so memchr jumps from one
// candidate to the next; this costs far less per call than memmem, which
// is called about once per line.
const char* MarkerLineReader::findMarker(const char* p, std::size_t n) const {
  const std::size_t m = marker_.size();
  const char first = marker_.front();
  while (n >= m) {
    const char* c = static_cast<const char*>(std::memchr(p, first, n - m + 1));
    if (c == nullptr) return nullptr;
    if (std::memcmp(c + 1, marker_.data() + 1, m - 1) == 0) return c;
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
  if (end_ == capacity_) {
    // One line fills the whole buffer.
    const std::size_t bigger = capacity_ * 2;
    char* grown = static_cast<char*>(std::realloc(buf_.get(), bigger));
    if (grown == nullptr) throw std::bad_alloc();
    buf_.release();
    buf_.reset(grown);
    capacity_ = bigger;
  }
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
