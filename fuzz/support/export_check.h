#pragma once
// Strict readers for the two exports, written independently of the
// program's writers: a JSON parser after RFC 8259 (with UTF-8 checked in
// every string and duplicate names refused) that builds a small tree, and
// an RFC 4180 reader for records ended by CR LF. Both refuse anything the
// grammar does not allow, so a fuzz target can check every export it
// makes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace exportcheck {

struct Json {
  enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
  std::string text;  // a string's value, a number's digits as written
  std::vector<Json> items;
  // An object's members in document order: names[i] names values[i]. (A
  // vector of pairs would need Json complete here.)
  std::vector<std::string> names;
  std::vector<Json> values;

  const Json* member(std::string_view name) const {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) return &values[i];
    }
    return nullptr;
  }
};

// Length of the well-formed UTF-8 sequence at the start of `s` (the lead
// byte is 0x80 or above), 0 when none: a second reading of the Unicode
// table of well-formed byte sequences.
inline std::size_t utf8Length(std::string_view s) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  struct Form {
    unsigned char leadLow, leadHigh, secondLow, secondHigh;
    std::size_t length;
  };
  static constexpr Form kForms[] = {
      {0xC2, 0xDF, 0x80, 0xBF, 2}, {0xE0, 0xE0, 0xA0, 0xBF, 3}, {0xE1, 0xEC, 0x80, 0xBF, 3},
      {0xED, 0xED, 0x80, 0x9F, 3}, {0xEE, 0xEF, 0x80, 0xBF, 3}, {0xF0, 0xF0, 0x90, 0xBF, 4},
      {0xF1, 0xF3, 0x80, 0xBF, 4}, {0xF4, 0xF4, 0x80, 0x8F, 4},
  };
  for (const Form& f : kForms) {
    if (b(0) < f.leadLow || b(0) > f.leadHigh) continue;
    if (s.size() < f.length || b(1) < f.secondLow || b(1) > f.secondHigh) return 0;
    for (std::size_t i = 2; i < f.length; ++i) {
      if (b(i) < 0x80 || b(i) > 0xBF) return 0;
    }
    return f.length;
  }
  return 0;
}

inline bool validUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
    } else if (std::size_t n = utf8Length(s.substr(i))) {
      i += n;
    } else {
      return false;
    }
  }
  return true;
}

class JsonParser {
 public:
  // The document, or nothing when `text` is not one JSON text.
  static std::optional<Json> parse(std::string_view text) {
    JsonParser p(text);
    Json value;
    p.space();
    if (!p.value(value, 0)) return std::nullopt;
    p.space();
    if (p.at_ != text.size()) return std::nullopt;
    return value;
  }

 private:
  explicit JsonParser(std::string_view text) : s_(text) {}

  static constexpr int kMaxDepth = 32;

  bool end() const { return at_ >= s_.size(); }
  char peek() const { return end() ? '\0' : s_[at_]; }
  void space() {
    while (!end() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r')) {
      ++at_;
    }
  }
  bool literal(std::string_view word) {
    if (s_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  bool value(Json& v, int depth) {
    if (depth > kMaxDepth) return false;
    switch (peek()) {
      case '{': return object(v, depth);
      case '[': return array(v, depth);
      case '"': v.kind = Json::String; return string(v.text);
      case 't': v.kind = Json::Bool; v.text = "true"; return literal("true");
      case 'f': v.kind = Json::Bool; v.text = "false"; return literal("false");
      case 'n': v.kind = Json::Null; return literal("null");
      default: v.kind = Json::Number; return number(v.text);
    }
  }

  bool object(Json& v, int depth) {
    v.kind = Json::Object;
    ++at_;
    space();
    if (peek() == '}') {
      ++at_;
      return true;
    }
    for (;;) {
      std::string name;
      if (peek() != '"' || !string(name)) return false;
      if (v.member(name)) return false;  // a name twice in one object
      space();
      if (peek() != ':') return false;
      ++at_;
      space();
      Json member;
      if (!value(member, depth + 1)) return false;
      v.names.push_back(std::move(name));
      v.values.push_back(std::move(member));
      space();
      if (peek() == '}') {
        ++at_;
        return true;
      }
      if (peek() != ',') return false;
      ++at_;
      space();
    }
  }

  bool array(Json& v, int depth) {
    v.kind = Json::Array;
    ++at_;
    space();
    if (peek() == ']') {
      ++at_;
      return true;
    }
    for (;;) {
      Json item;
      if (!value(item, depth + 1)) return false;
      v.items.push_back(std::move(item));
      space();
      if (peek() == ']') {
        ++at_;
        return true;
      }
      if (peek() != ',') return false;
      ++at_;
      space();
    }
  }

  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  bool hex4(unsigned& code) {
    if (at_ + 4 > s_.size()) return false;
    code = 0;
    for (int i = 0; i < 4; ++i) {
      const int d = hex(s_[at_++]);
      if (d < 0) return false;
      code = code * 16 + static_cast<unsigned>(d);
    }
    return true;
  }

  static void appendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (code >> 18)));
      out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }

  bool string(std::string& out) {
    ++at_;  // the opening quote
    for (;;) {
      if (end()) return false;
      const auto c = static_cast<unsigned char>(s_[at_]);
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c < 0x20) return false;
      if (c >= 0x80) {
        const std::size_t n = utf8Length(s_.substr(at_));
        if (n == 0) return false;
        out.append(s_.substr(at_, n));
        at_ += n;
        continue;
      }
      ++at_;
      if (c != '\\') {
        out.push_back(static_cast<char>(c));
        continue;
      }
      if (end()) return false;
      const char e = s_[at_++];
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          unsigned code;
          if (!hex4(code)) return false;
          if (code >= 0xDC00 && code <= 0xDFFF) return false;  // a lone low surrogate
          if (code >= 0xD800 && code <= 0xDBFF) {
            unsigned low;
            if (!literal("\\u") || !hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          }
          appendUtf8(out, code);
          break;
        }
        default: return false;
      }
    }
  }

  bool digits() {
    const std::size_t from = at_;
    while (!end() && s_[at_] >= '0' && s_[at_] <= '9') ++at_;
    return at_ > from;
  }

  // -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
  bool number(std::string& out) {
    const std::size_t from = at_;
    if (peek() == '-') ++at_;
    if (peek() == '0') {
      ++at_;
    } else if (peek() >= '1' && peek() <= '9') {
      digits();
    } else {
      return false;
    }
    if (peek() == '.') {
      ++at_;
      if (!digits()) return false;
    }
    if (peek() == 'e' || peek() == 'E') {
      ++at_;
      if (peek() == '+' || peek() == '-') ++at_;
      if (!digits()) return false;
    }
    out.assign(s_.substr(from, at_ - from));
    return true;
  }

  std::string_view s_;
  std::size_t at_ = 0;
};

// The records of an RFC 4180 text whose every record ends with CR LF, or
// nothing when it breaks the grammar (a quote inside an unquoted field, a
// quoted field not closed, something after a closing quote, a bare CR or
// LF outside quotes, a last record without its line end).
inline std::optional<std::vector<std::vector<std::string>>> readCsv(std::string_view s) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  std::string field;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '"') {
      ++i;
      for (;;) {
        if (i >= s.size()) return std::nullopt;
        if (s[i] == '"') {
          if (i + 1 < s.size() && s[i + 1] == '"') {
            field.push_back('"');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field.push_back(s[i++]);
      }
    } else {
      while (i < s.size() && s[i] != ',' && s[i] != '\r' && s[i] != '\n') {
        if (s[i] == '"') return std::nullopt;
        field.push_back(s[i++]);
      }
    }
    record.push_back(std::move(field));
    field.clear();
    if (i < s.size() && s[i] == ',') {
      ++i;
      if (i == s.size()) return std::nullopt;
      continue;
    }
    if (s.substr(i, 2) != "\r\n") return std::nullopt;
    i += 2;
    records.push_back(std::move(record));
    record.clear();
  }
  return records;
}

}  // namespace exportcheck
