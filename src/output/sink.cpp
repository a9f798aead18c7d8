/*
 * Gathers small writes in a buffer and passes them to a descriptor in large pieces. A failed write
 * does not stop the caller: the first errno is kept, and flush and close report it from then on.
 */
#include "output/sink.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace loom {

namespace {
constexpr std::size_t kBufferSize = 1 << 20;
constexpr std::size_t kDirectSize = 1 << 18;
}

FdSink::FdSink(int fd, bool ownsFd) : fd_(fd), ownsFd_(ownsFd) {
  buffer_.reserve(kBufferSize);
}

FdSink::~FdSink() {
  if (ownsFd_) {
    close();
  } else {
    // A borrowed descriptor is flushed but stays open for its owner.
    flush();
  }
}

FdSink* FdSink::create(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  // The caller owns the returned sink and has to delete it.
  return new FdSink(fd, true);
}

void FdSink::drain(const char* data, std::size_t size) {
  while (size > 0 && fd_ >= 0) {
    ssize_t n = ::write(fd_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (error_ == 0) error_ = errno;
      return;
    }
    if (n == 0) {
      if (error_ == 0) error_ = EIO;
      return;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void FdSink::write(std::string_view bytes) {
  // Large pieces go straight to the file rather than through the buffer.
  if (buffer_.size() + bytes.size() > kBufferSize || bytes.size() >= kDirectSize) {
    // Held bytes go first to keep the order. With 900,000 held, a piece of 200,000 would pass
    // 1,048,576, so the buffer is drained and the piece starts it anew.
    drain(buffer_.data(), buffer_.size());
    buffer_.clear();
    if (bytes.size() >= kDirectSize) {
      drain(bytes.data(), bytes.size());
      return;
    }
  }
  buffer_.append(bytes);
}

bool FdSink::flush() {
  if (!buffer_.empty()) {
    drain(buffer_.data(), buffer_.size());
    // Emptied even after a failed write, so those bytes are not tried again.
    buffer_.clear();
  }
  return error_ == 0;
}

bool FdSink::close() {
  bool ok = flush();
  if (ownsFd_ && fd_ >= 0) {
    if (::close(fd_) != 0 && error_ == 0) {
      error_ = errno;
      ok = false;
    }
    fd_ = -1;
  }
  return ok;
}

}  // namespace loom
