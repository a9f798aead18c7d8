/*
 * Builds JSON text at the end of a string. Every value, bracket and key of JsonWriter first passes
 * through beforeValue, which places the comma and a pending line break. The stack empty_ holds one
 * flag per open bracket, true until something is written inside, so each open needs its matching
 * close. A key sets afterKey_, which lets the next value follow the colon directly.
 */
#include "report/json_writer.h"

#include <charconv>
#include <cmath>

#include "report/utf8_text.h"

namespace loom {

void appendJsonString(std::string& out, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  // Plain runs (printable ASCII and well-formed UTF-8) are copied whole.
  std::size_t start = 0, i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    // A byte of 0x80 or above that starts no well-formed sequence keeps length 0 and falls through
    // to the switch, where appendLatin1 takes it as a single character.
    std::size_t sequence = 0;
    if (c >= 0x80 && (sequence = utf8SequenceLength(bytes.substr(i))) != 0) {
      i += sequence;
      continue;
    }
    out.append(bytes.substr(start, i - start));
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          appendLatin1(out, c);
        }
    }
    start = ++i;
  }
  out.append(bytes.substr(start));
  out.push_back('"');
}

void appendJsonNumber(std::string& out, double value) {
  char buf[400];  // a whole double written out in full has at most 309 digits
  std::to_chars_result r;
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  if (value == std::trunc(value)) {
    // The bound lies just under 2^63, so the cast cannot overflow. Going through an integer prints
    // 1e15 as 1000000000000000, without an exponent, and -0.0 as 0.
    if (std::fabs(value) < 9.2e18) {
      r = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(value));
    } else {
      r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    }
  } else {
    r = std::to_chars(buf, buf + sizeof buf, value);
  }
  out.append(buf, r.ptr);
}

void JsonWriter::breakLine(std::size_t depth) {
  out_.push_back('\n');
  out_.append(depth, ' ');
  newLine_ = false;
}

void JsonWriter::beforeValue() {
  // The comma and the line break went out before the key, so its value needs neither.
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!empty_.empty()) {
    if (!empty_.back()) out_.push_back(',');
    empty_.back() = false;
  }
  if (newLine_) breakLine(empty_.size());
}

void JsonWriter::open(char bracket) {
  beforeValue();
  out_.push_back(bracket);
  // Pushed after beforeValue, because the bracket itself counts as an element of the enclosing
  // level.
  empty_.push_back(true);
}

void JsonWriter::close(char bracket) {
  const bool wasEmpty = empty_.back();
  empty_.pop_back();
  // The level is popped first, so the closing bracket is indented like its parent's elements. An
  // empty pair stays together on one line.
  if (newLine_ && !wasEmpty) breakLine(empty_.size());
  newLine_ = false;
  out_.push_back(bracket);
}

// The name is copied unescaped, so it must not contain quotes, backslashes or control characters.
void JsonWriter::key(std::string_view name) {
  beforeValue();
  out_.push_back('"');
  out_.append(name);
  out_ += "\":";
  afterKey_ = true;
}

void JsonWriter::string(std::string_view bytes) {
  beforeValue();
  appendJsonString(out_, bytes);
}

void JsonWriter::optionalString(const std::optional<std::string>& text) {
  if (text) {
    string(*text);
  } else {
    null();
  }
}

void JsonWriter::number(double value) {
  beforeValue();
  appendJsonNumber(out_, value);
}

void JsonWriter::integer(std::uint64_t value) {
  beforeValue();
  char buf[24];
  out_.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

void JsonWriter::null() {
  beforeValue();
  out_ += "null";
}

}  // namespace loom
