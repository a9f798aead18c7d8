/*
 * Formats JSON numbers and writes JSON tokens into a string the caller owns. Keys, values and
 * opening brackets first pass through one step that adds the comma and line break due. It relies
 * on a stack with one flag per open container, and on flags for a key awaiting its value and a
 * requested line break.
 */
#include "export/json_writer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>


namespace loom {

std::size_t formatJsonNumber(char* buf, double value) {
  char* const end = buf + kJsonNumberSize;
  // Byte counts are whole and far below 2^53: straight to digits.
  if (value >= 0 && value < 9007199254740992.0) {
    // The range check keeps this cast defined. Negative zero passes it too and is written as 0.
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
    // The bound lies just under 2^63, about 9.223e18, beyond which the cast would be undefined.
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
    // The value follows its key's colon directly; the comma was settled when the key was written.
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
  // Pushed only after the bracket is out, so that its comma and indentation are those of the
  // enclosing container.
  empty_.push_back(true);
}

void JsonWriter::close(char bracket) {
  const bool wasEmpty = empty_.back();
  empty_.pop_back();
  // The depth is taken after the pop, which lines the bracket up with the line that opened it. An
  // empty container stays on one line, as [].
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
