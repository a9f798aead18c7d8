// The fuzz targets' readers of the exports must refuse what the formats do
// not allow; otherwise the fuzzers would check nothing.
#include <gtest/gtest.h>

#include "export_check.h"

namespace {

TEST(ExportCheck, JsonParserAcceptsOnlyJson) {
  const char* good[] = {
      "{}", " [1, -0.5e+3, 0, true, false, null] ", "{\"a\":{\"b\":[\"\\u00e9\\ud83d\\ude00\"]}}",
      "\"caf\xc3\xa9\"", "12"};
  const char* bad[] = {
      "",        "{",          "{\"a\":1,}",     "[1 2]",         "01",
      "1.",      ".5",         "-",              "1e",            "NaN",
      "\"a\nb\"", "\"\\x41\"", "\"\\ud800\"",    "\"\xff\"",      "\"\xc0\xaf\"",
      "{\"a\":1,\"a\":2}",    "{} {}",          "[\"a\"]x",      "\"\\udc00\""};
  for (const char* text : good) EXPECT_TRUE(exportcheck::JsonParser::parse(text)) << text;
  for (const char* text : bad) EXPECT_FALSE(exportcheck::JsonParser::parse(text)) << text;
  EXPECT_EQ(exportcheck::JsonParser::parse(std::string(70, '[') + std::string(70, ']')),
            std::nullopt);
}

TEST(ExportCheck, CsvReaderAcceptsOnlyCrLfRecords) {
  using Records = std::vector<std::vector<std::string>>;
  EXPECT_EQ(exportcheck::readCsv("a,b\r\n\"c,\"\"d\"\"\r\n\",\r\n"),
            (Records{{"a", "b"}, {"c,\"d\"\r\n", ""}}));
  for (const char* text : {"a,b", "a,b\n", "a\"b\r\n", "\"a\r\n", "\"a\"b\r\n", "a,\r", "a,"}) {
    EXPECT_FALSE(exportcheck::readCsv(text)) << text;
  }
}

}  // namespace
