#pragma once
// A text in each compressed form the log reader knows, made with the same
// libraries, for the tests and the fuzz targets. With `pieces` above 1 the
// text is cut into that many pieces at even byte positions (so inside
// lines) and each piece becomes a member, frame or stream of its own, one
// after another, as `cat a.gz b.gz` or a parallel compressor leave them.

#include <cstddef>
#include <string>
#include <string_view>

#include "input/compression.h"

namespace loomtest {

std::string compressOne(loom::Compression format, std::string_view text);
std::string compressed(loom::Compression format, std::string_view text, std::size_t pieces = 1);

}  // namespace loomtest
