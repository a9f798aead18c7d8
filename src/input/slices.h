#pragma once
// A big regular file cut into slices that start at line starts, so that
// each slice can be read on its own and no line crosses two of them.

#include <cstdint>
#include <vector>

namespace loom {

// Where the slices of a file of `size` bytes start: the first at 0, each
// other at the first line start from its share of the file on. A slice that
// would be empty is left out, so there may be fewer than `slices`.
std::vector<std::uint64_t> sliceStarts(int fd, std::uint64_t size, unsigned slices);

}  // namespace loom
