#pragma once
// A router-name or date pattern: a regular expression searched anywhere in
// a text, case-sensitively, byte by byte. Compiled at its first search.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace re2 {
class RE2;
}

namespace loom {

class LinePattern {
 public:
  // `runLogLine` is the run-log line of the stop when the pattern is bad.
  LinePattern(std::string pattern, std::string runLogLine);
  ~LinePattern();
  LinePattern(const LinePattern&) = delete;
  LinePattern& operator=(const LinePattern&) = delete;

  // Unanchored search. Throws FatalStop at the first search when the
  // pattern does not compile.
  bool search(std::string_view text) {
    if (kind_ == Kind::NotCompiled) compile();
    switch (kind_) {
      case Kind::Literal: return searchLiteral(text);
      case Kind::LiteralWithDots: return searchWithDots(text);
      default: return searchRegex(text);
    }
  }

 private:
  enum class Kind { NotCompiled, Regex, Literal, LiteralWithDots };
  void compile();
  bool searchLiteral(std::string_view text) const;
  bool searchWithDots(std::string_view text) const;
  bool searchRegex(std::string_view text) const;
  bool searchShort(std::string_view text) const;

  std::string pattern_;
  std::string runLogLine_;
  Kind kind_ = Kind::NotCompiled;
  std::unique_ptr<re2::RE2> re_;
  // A dotted pattern's first 16 bytes as two words: its bytes where they
  // are no ".", the mask of those bytes, and the mask of its dots.
  std::uint64_t bytes_[2] = {0, 0};
  std::uint64_t care_[2] = {0, 0};
  std::uint64_t dots_[2] = {0, 0};
};

}  // namespace loom
