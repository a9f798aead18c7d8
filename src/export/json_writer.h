#pragma once
// A JSON text written as it goes, token by token into a string the caller
// hands on to a sink now and then: no document is built, so a LONG export
// holds nothing of the tables a second time. The writer puts the commas
// and, where asked, line breaks; the caller keeps the nesting right.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output/json_string.h"

namespace loom {

// A JSON number: a whole value as an integer ("1754000", never "1.754e6";
// beyond 64 bits the double's exact digits), any other finite value in the
// shortest form that reads back to the same double, and null for
// infinities and NaN, which JSON cannot write.
void appendJsonNumber(std::string& out, double value);
// The same into `buf` of kJsonNumberSize bytes (a whole double written out
// in full has up to 309 digits); returns the length.
inline constexpr std::size_t kJsonNumberSize = 400;
std::size_t formatJsonNumber(char* buf, double value);

class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  void beginObject() { open('{'); }
  void endObject() { close('}'); }
  void beginArray() { open('['); }
  void endArray() { close(']'); }

  // The name of the next member of the open object: one of the program's
  // own plain ASCII words, written without escaping.
  void key(std::string_view name);
  void string(std::string_view bytes);
  // The text, or null when there is none.
  void optionalString(const std::optional<std::string>& text);
  void number(double value);
  void integer(std::uint64_t value);
  void null();
  // For a value the caller formats itself (a hot path): puts the comma or
  // line break due before the next value and returns the text to append
  // exactly one complete JSON value to.
  std::string& valueText();

  // The next key or value starts a new line, indented by the depth of
  // nesting; so does a closing bracket after at least one member.
  void newLine() { newLine_ = true; }

 private:
  void beforeValue();
  void breakLine(std::size_t depth);
  void open(char bracket);
  void close(char bracket);

  std::string& out_;
  std::vector<char> empty_;  // per open container: nothing in it yet
  bool afterKey_ = false;
  bool newLine_ = false;
};

}  // namespace loom
