#pragma once
// The decoder of each format, one file each, over the format's own library.

#include <memory>

#include "input/compression.h"

namespace loom {

// gzip: through ISA-L where the build found it (LOOM_HAVE_ISAL) and the
// input can be read again, else through zlib. Both decode the same bytes
// and stop at the same faults.
std::unique_ptr<Decoder> makeZlibGzipDecoder();
#if LOOM_HAVE_ISAL
std::unique_ptr<Decoder> makeIsalGzipDecoder(Reread reread);
#endif
std::unique_ptr<Decoder> makeZstdDecoder();
// xz on up to `threads` threads.
std::unique_ptr<Decoder> makeXzDecoder(unsigned threads);
// bzip2 on up to `threads` threads: the streams of a file that holds many,
// as parallel compressors write them, decode side by side. With one thread,
// or for a file of one stream, they decode in turn.
std::unique_ptr<Decoder> makeBzip2Decoder(unsigned threads);

}  // namespace loom
