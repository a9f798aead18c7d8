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

// Those that stand for themselves in a text shown on a terminal: printable
// ASCII but the backslash.
constexpr std::array<bool, 256> kShownPlain = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x7F; ++c) plain[static_cast<std::size_t>(c)] = c != '\\';
  return plain;
}();

// \u00XX of a character below U+0100.
void appendHexEscape(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u00";
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 0xF]);
}

// The escapes of a JSON string, or with `shown` those of a terminal's text
// (DEL and the C1 controls escaped too, the quote not).
void appendEscaped(std::string& out, std::string_view bytes, bool shown = false) {
  // Plain runs (printable ASCII and well-formed UTF-8) are copied whole.
  std::size_t start = 0, i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if ((shown ? kShownPlain : kPlain)[c]) {
      ++i;
      continue;
    }
    std::size_t sequence = 0;
    if (c >= 0x80 && (sequence = utf8SequenceLength(bytes.substr(i))) != 0) {
      // U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F.
      const bool c1 = c == 0xC2 && static_cast<unsigned char>(bytes[i + 1]) < 0xA0;
      if (!shown || !c1) {
        i += sequence;
        continue;
      }
      out.append(bytes.substr(start, i - start));
      appendHexEscape(out, static_cast<unsigned char>(bytes[i + 1]));
      start = i += sequence;
      continue;
    }
    out.append(bytes.substr(start, i - start));
    switch (c) {
      case '"': out += shown ? "\"" : "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || (shown && c < 0xA0)) {
          // A byte 0x80 to 0x9F is the Latin-1 character of its value: a
          // C1 control.
          appendHexEscape(out, c);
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

void appendShownText(std::string& out, std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size() && kShownPlain[static_cast<unsigned char>(bytes[i])]) ++i;
  if (i == bytes.size()) {
    out.append(bytes);
  } else {
    out.append(bytes.substr(0, i));
    appendEscaped(out, bytes.substr(i), true);
  }
}

std::string shownText(std::string_view bytes) {
  std::string out;
  appendShownText(out, bytes);
  return out;
}

}  // namespace loom
