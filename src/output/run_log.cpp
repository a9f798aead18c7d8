/*
 * Appends lines to one file through a raw descriptor and keeps the first write or close error for
 * the caller to ask for later.
 */
#include "output/run_log.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace loom {

RunLog::~RunLog() { close(); }

bool RunLog::open(const std::string& path) {
  fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) return false;
  id_ = fileIdOf(fd_);
  return true;
}

void RunLog::line(std::string_view text) {
  // Without an open file a line is dropped and no error is recorded.
  if (fd_ < 0) return;
  while (!text.empty()) {
    ssize_t n = ::write(fd_, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of zero bytes sets no errno, so EIO stands in.
      if (error_ == 0) error_ = n < 0 ? errno : EIO;
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

void RunLog::close() {
  if (fd_ >= 0) {
    if (::close(fd_) != 0 && error_ == 0 && errno != EINTR) error_ = errno;
    fd_ = -1;
  }
}

}  // namespace loom
