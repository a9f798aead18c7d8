#include "output/json_string.h"

#include <array>

#include "output/utf8_text.h"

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

}  // namespace loom
