#pragma once
// A stream of input bytes that is not a file descriptor of its own, such as
// the output of a decompressor.

#include <cstddef>
#include <sys/types.h>

namespace loom {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `size` bytes into `buf`: the count, 0 at the end of the input, or
  // -1 when the input ends at a fault (the last bytes handed out may then
  // end inside a line).
  virtual ssize_t read(char* buf, std::size_t size) = 0;
};

}  // namespace loom
