// Router and date patterns: plain texts and dotted dates are matched by
// hand, everything else by the engine; both must agree with the engine.
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <random>

#include "accounting/line_pattern.h"
#include "output/fatal.h"

namespace {

using loom::LinePattern;

// The reference answer: compiles the pattern afresh and looks for it anywhere in the text. A
// pattern the engine rejects fails the test here, since PartialMatch would then just return false.
bool engineSays(const std::string& pattern, const std::string& text) {
  RE2::Options o;
  o.set_log_errors(false);
  // Latin-1 makes each byte one character. Under the default UTF-8 a lone "\xff" would be an
  // invalid pattern.
  o.set_encoding(RE2::Options::EncodingLatin1);
  RE2 re(pattern, o);
  EXPECT_TRUE(re.ok()) << pattern;
  return RE2::PartialMatch(text, re);
}

TEST(LinePattern, AgreesWithTheEngineOnEveryPatternAndText) {
  // Strings with a zero byte are given their length, or they would end at it.
  const std::vector<std::string> patterns = {
      "gw1", "gw1$", "^Jan", "15.01.1999", "01.1999", "1999", ".5", "5.", "a.c", "x",
      "gw[12]", "gw1|gw2", "(gw)1", "g*w1", "\xff", "\xff.", std::string("a\0b", 3),
      std::string(".\0", 2), "\r", "ACCT: INET:", "a{2}", "}"};
  // "a\nc" must not match "a.c", as the engine's "." excludes the line end. "\xff" stands in a
  // literal of its own because a hex escape would swallow the digits after it.
  const std::vector<std::string> texts = {
      "", "gw1", "gw10", "Jan 15 gw1 ACCT: INET:", "gw1\r", "15.01.1999", "15/01/1999",
      "14.01.1999", "15.01.199", "15\xff" "01\xff" "1999", "abc", "a\nc", "aac",
      std::string("a\0b", 3), std::string("x\0", 2), "\xff\xfe", "aa", "}", "5"};
  for (const std::string& p : patterns) {
    // One object searches all texts in turn, so a result depending on an earlier search would
    // show.
    LinePattern pattern(p, "bad\n");
    for (const std::string& t : texts) {
      EXPECT_EQ(pattern.search(t), engineSays(p, t))
          << "pattern \"" << p << "\" text \"" << t << "\"";
    }
  }
}

// Dotted patterns against short texts (fields such as the date, compared
// a word at a time) and longer ones, with line ends and bytes above 127.
TEST(LinePattern, DottedPatternsAgreeWithTheEngineOnRandomTexts) {
  // The fixed seed repeats the same patterns and texts on each run.
  std::mt19937 rng(3);
  const std::string alphabet = "0159..\n\xff";
  auto randomText = [&](std::size_t length) {
    std::string t;
    for (std::size_t k = 0; k < length; ++k) t += alphabet[rng() % alphabet.size()];
    return t;
  };
  for (int i = 0; i < 400; ++i) {
    std::string p = randomText(1 + rng() % 17);
    for (char& c : p) {
      if (c == '\n') c = '0';  // a pattern holds no line end
    }
    // Dots alone get a digit, "..." becoming "...1", so at least one byte is not a wildcard.
    if (p.find_first_not_of('.') == std::string::npos) p += '1';
    LinePattern pattern(p, "bad\n");
    for (int j = 0; j < 60; ++j) {
      // Zero to 23 bytes, so some texts are empty or shorter than the pattern.
      const std::string t = randomText(rng() % 24);
      ASSERT_EQ(pattern.search(t), engineSays(p, t)) << "pattern \"" << p << "\" text \"" << t
                                                     << '"';
    }
  }
}

TEST(LinePattern, IsUnanchoredCaseSensitiveAndBytewise) {
  EXPECT_TRUE(LinePattern("gw1", "").search("Jan 15 gw10 ACCT: INET:"));
  EXPECT_FALSE(LinePattern("GW1", "").search("gw1"));
  EXPECT_TRUE(LinePattern("01.1999", "").search("15/01/1999"));
  EXPECT_FALSE(LinePattern("gw1$", "").search("gw1\r")) << "the \"\\r\" of CRLF stays";
  EXPECT_TRUE(LinePattern("15.01", "").search("15\xff" "01")) << "\".\" is any byte";
}

TEST(LinePattern, BadPatternStopsAtFirstSearchOnly) {
  // Built outside the try: a throw from the constructor would fail the test.
  LinePattern pattern("gw(", "Error: Incorrect regular expression for BRICK_NAME. Exiting.\n");
  try {
    pattern.search("gw1");
    FAIL() << "no stop";
  } catch (const loom::FatalStop& stop) {
    // The message quotes the pattern and the engine's own error text; the constructor's second
    // argument arrives unchanged as the run log line.
    EXPECT_EQ(stop.message, "Error: Incorrect regular expression \"gw(\": missing ): gw(\n");
    EXPECT_EQ(stop.runLogLine,
              "Error: Incorrect regular expression for BRICK_NAME. Exiting.\n");
    EXPECT_EQ(stop.systemError, 0);
  }
}

}  // namespace
