#include "input/slices.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace loom {

namespace {

// Start of the first line that begins at or after `at`, or 0 when no line
// break follows `at`.
std::uint64_t lineStartFrom(int fd, std::uint64_t at, std::uint64_t size) {
  char buf[65536];
  while (at < size) {
    const ssize_t n = ::pread(fd, buf, sizeof buf, static_cast<off_t>(at - 1));
    if (n <= 0) return 0;
    if (const void* nl = std::memchr(buf, '\n', static_cast<std::size_t>(n))) {
      return at + static_cast<std::uint64_t>(static_cast<const char*>(nl) - buf);
    }
    at += static_cast<std::uint64_t>(n);
  }
  return 0;
}

}  // namespace

std::vector<std::uint64_t> sliceStarts(int fd, std::uint64_t size, unsigned slices) {
  std::vector<std::uint64_t> starts{0};
  for (unsigned k = 1; k < slices; ++k) {
    const std::uint64_t from = std::max(size / slices * k, starts.back() + 1);
    const std::uint64_t start = lineStartFrom(fd, from, size);
    if (start == 0) break;
    starts.push_back(start);
  }
  return starts;
}

}  // namespace loom
