#pragma once
// The rows a run sends the server, in one place: COPY in the binary format
// (the server reads numbers and bytes as they are, with no text to parse,
// and a double goes over with all its bits), and a number as a parameter's
// text.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "history/server/pg_connection.h"

namespace loom {

// COPY data goes out in pieces of this size.
inline constexpr std::size_t kCopyChunk = 1 << 20;

// A COPY into `table` in the binary format, its rows gathered and sent a
// chunk at a time: the server reads numbers and bytes as they are, with
// no text to parse, and a double goes over with all its bits.
class CopyRows {
 public:
  CopyRows(PgConnection& db, const std::string& table, std::string_view what) : db_(db) {
    db_.beginCopy("COPY " + table + " FROM STDIN (FORMAT binary)", what);
    buffer_.reserve(kCopyChunk + 4096);
    static constexpr char kSignature[] = "PGCOPY\n\377\r\n";
    buffer_.append(kSignature, sizeof kSignature);  // with its closing zero byte
    put32(0);  // flags
    put32(0);  // header extension length
  }
  // Starts a row of `fields` values.
  void row(int fields) { put16(static_cast<std::uint16_t>(fields)); }
  // A bytea or text value.
  void bytes(std::string_view value) {
    put32(static_cast<std::uint32_t>(value.size()));
    buffer_.append(value);
  }
  void integer(std::int32_t value) {
    put32(4);
    put32(static_cast<std::uint32_t>(value));
  }
  void bigint(std::int64_t value) {
    put32(8);
    put64(static_cast<std::uint64_t>(value));
  }
  void boolean(bool value) {
    put32(1);
    buffer_.push_back(value ? 1 : 0);
  }
  void number(double value) {
    put32(8);
    put64(std::bit_cast<std::uint64_t>(value));
  }
  void endRow() {
    if (buffer_.size() >= kCopyChunk) {
      db_.putCopy(buffer_);
      buffer_.clear();
    }
  }
  void end() {
    put16(0xffff);  // the trailer
    db_.putCopy(buffer_);
    buffer_.clear();
    db_.endCopy();
  }

 private:
  void put16(std::uint16_t v) {
    const char b[] = {static_cast<char>(v >> 8), static_cast<char>(v)};
    buffer_.append(b, 2);
  }
  void put32(std::uint32_t v) {
    const char b[] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                      static_cast<char>(v >> 8), static_cast<char>(v)};
    buffer_.append(b, 4);
  }
  void put64(std::uint64_t v) {
    put32(static_cast<std::uint32_t>(v >> 32));
    put32(static_cast<std::uint32_t>(v));
  }

  PgConnection& db_;
  std::string buffer_;
};

// A double precision value as a parameter's text: shortest exact digits,
// or Infinity, -Infinity, NaN.
std::string numberText(double value);

}  // namespace loom
