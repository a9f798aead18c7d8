/*
 * Turns a text into compressed bytes with each library's one-call encoder. Every compressing case
 * works alike: size the output for the worst case, compress into it, then cut it to the length
 * really written. A library error throws, so a caller never gets half a stream. The splitting
 * function calls the single one per piece and joins the results.
 */
#include "support/compressors.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdint>
#include <stdexcept>

namespace loomtest {

std::string compressOne(loom::Compression format, std::string_view text) {
  std::string out;
  switch (format) {
    case loom::Compression::Gzip: {
      z_stream z{};
      // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its
      // own. A failed setup leaves the switch for the throw at the end.
      if (deflateInit2(&z, 6, Z_DEFLATED, MAX_WBITS + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) break;
      out.resize(deflateBound(&z, text.size()));
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
      z.avail_in = static_cast<uInt>(text.size());
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = static_cast<uInt>(out.size());
      const int ret = deflate(&z, Z_FINISH);
      out.resize(z.total_out);
      deflateEnd(&z);
      if (ret != Z_STREAM_END) throw std::runtime_error("deflate");
      return out;
    }
    case loom::Compression::Zstd: {
      out.resize(ZSTD_compressBound(text.size()));
      const std::size_t n = ZSTD_compress(out.data(), out.size(), text.data(), text.size(), 3);
      if (ZSTD_isError(n)) throw std::runtime_error("ZSTD_compress");
      out.resize(n);
      return out;
    }
    case loom::Compression::Xz: {
      out.resize(lzma_stream_buffer_bound(text.size()));
      std::size_t n = 0;
      if (lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr,
                                  reinterpret_cast<const std::uint8_t*>(text.data()),
                                  text.size(), reinterpret_cast<std::uint8_t*>(out.data()), &n,
                                  out.size()) != LZMA_OK) {
        throw std::runtime_error("lzma_easy_buffer_encode");
      }
      out.resize(n);
      return out;
    }
    case loom::Compression::Bzip2: {
      // The bzip2 manual asks for room of the input plus 1% plus 600 bytes; n then returns the
      // real length.
      unsigned n = static_cast<unsigned>(text.size() + text.size() / 100 + 600);
      out.resize(n);
      if (BZ2_bzBuffToBuffCompress(out.data(), &n, const_cast<char*>(text.data()),
                                   static_cast<unsigned>(text.size()), 9, 0, 0) != BZ_OK) {
        throw std::runtime_error("BZ2_bzBuffToBuffCompress");
      }
      out.resize(n);
      return out;
    }
    case loom::Compression::None:
      return std::string(text);
  }
  throw std::runtime_error("cannot compress");
}

std::string compressed(loom::Compression format, std::string_view text, std::size_t pieces) {
  std::string out;
  for (std::size_t i = 0; i < pieces; ++i) {
    // Neighbouring pieces share a bound, so no byte is lost or doubled: 10 bytes in 3 pieces give
    // 0-3, 3-6 and 6-10.
    const std::size_t from = text.size() * i / pieces;
    const std::size_t to = text.size() * (i + 1) / pieces;
    out += compressOne(format, text.substr(from, to - from));
  }
  return out;
}

}  // namespace loomtest
