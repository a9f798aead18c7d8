#include "export/json_writer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "figures/utf8_text.h"

namespace loom {

namespace {

// Bytes that stand for themselves inside a JSON string: printable ASCII
// but the quote and the backslash.
constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
  return plain;
}();

void appendEscaped(std::string& out, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Plain runs (printable ASCII and well-formed UTF-8) are copied whole.
  std::size_t start = 0, i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (kPlain[c]) {
      ++i;
      continue;
    }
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
}

}  // namespace

void appendJsonString(std::string& out, std::string_view bytes) {
  out.push_back('"');
  // Keys are nearly always plain ASCII: one test per byte, one copy.
  std::size_t i = 0;
  while (i < bytes.size() && kPlain[static_cast<unsigned char>(bytes[i])]) ++i;
  if (i == bytes.size()) {
    out.append(bytes);
  } else {
    out.append(bytes.substr(0, i));
    appendEscaped(out, bytes.substr(i));
  }
  out.push_back('"');
}

std::size_t formatJsonNumber(char* buf, double value) {
  char* const end = buf + kJsonNumberSize;
  // Byte counts are whole and far below 2^53: straight to digits.
  if (value >= 0 && value < 9007199254740992.0) {
    const auto whole = static_cast<std::uint64_t>(value);
    if (static_cast<double>(whole) == value) {
      return static_cast<std::size_t>(std::to_chars(buf, end, whole).ptr - buf);
    }
  }
  std::to_chars_result r;
  if (!std::isfinite(value)) {
    std::memcpy(buf, "null", 4);
    return 4;
  }
  if (value == std::trunc(value)) {
    if (std::fabs(value) < 9.2e18) {
      r = std::to_chars(buf, end, static_cast<std::int64_t>(value));
    } else {
      r = std::to_chars(buf, end, value, std::chars_format::fixed);
    }
  } else {
    r = std::to_chars(buf, end, value);
  }
  return static_cast<std::size_t>(r.ptr - buf);
}

void appendJsonNumber(std::string& out, double value) {
  char buf[kJsonNumberSize];
  out.append(buf, formatJsonNumber(buf, value));
}

void JsonWriter::breakLine(std::size_t depth) {
  out_.push_back('\n');
  out_.append(depth, ' ');
  newLine_ = false;
}

void JsonWriter::beforeValue() {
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
  empty_.push_back(true);
}

void JsonWriter::close(char bracket) {
  const bool wasEmpty = empty_.back();
  empty_.pop_back();
  if (newLine_ && !wasEmpty) breakLine(empty_.size());
  newLine_ = false;
  out_.push_back(bracket);
}

std::string& JsonWriter::valueText() {
  beforeValue();
  return out_;
}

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
