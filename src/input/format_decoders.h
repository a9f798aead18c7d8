#pragma once
// The decoder of each format, one file each, over the format's own library.

#include <memory>

#include "input/compression.h"

namespace loom {

std::unique_ptr<Decoder> makeGzipDecoder();
std::unique_ptr<Decoder> makeZstdDecoder();
std::unique_ptr<Decoder> makeXzDecoder();
std::unique_ptr<Decoder> makeBzip2Decoder();

}  // namespace loom
