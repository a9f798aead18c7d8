// The JSON string literals of the runs table: every byte sequence gives
// valid JSON whose text is the log's text under the exports' mapping.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

#include "history/json_text.h"
#include "output/json_string.h"

namespace {

TEST(JsonText, EscapesAndMapsEveryByte) {
  struct Case {
    std::string text, literal;
  };
  const Case cases[] = {
      {"", "\"\""},
      {"/var/log/syslog.1.gz", "\"/var/log/syslog.1.gz\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"tab\there\nline\rend", "\"tab\\there\\nline\\rend\""},
      {std::string("nul\0x\x1f\x7f", 7), "\"nul\\u0000x\\u001f\x7f\""},
      // Well-formed UTF-8 stays; a lone Latin-1 byte becomes its character.
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"caf\xe9", "\"caf\xc3\xa9\""},
      {"\xff\xfe", "\"\xc3\xbf\xc3\xbe\""},
      // A cut sequence, an overlong form, a surrogate: byte by byte.
      {"\xe2\x82", "\"\xc3\xa2\xc2\x82\""},
      {"\xc0\xaf", "\"\xc3\x80\xc2\xaf\""},
      {"\xed\xa0\x80", "\"\xc3\xad\xc2\xa0\xc2\x80\""},
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.literal);
    std::string out = "x";
    loom::appendJsonString(out, c.text);
    EXPECT_EQ(out, "x" + c.literal);
    EXPECT_TRUE(nlohmann::json::accept(c.literal));
  }
}

TEST(JsonText, StringArrays) {
  EXPECT_EQ(loom::jsonStringArray({}), "[]");
  EXPECT_EQ(loom::jsonStringArray({"a"}), "[\"a\"]");
  const auto parsed = nlohmann::json::parse(loom::jsonStringArray({"a,b", "", "\"]"}));
  EXPECT_EQ(parsed, nlohmann::json::parse(R"(["a,b", "", "\"]"])"));
}

}  // namespace
