// The pieces the exports are written with: texts of any bytes as JSON
// strings and CSV fields, numbers, the order of days and the ISO time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "export/csv_writer.h"
#include "output/calendar.h"
#include "figures/figures.h"
#include "figures/iso_time.h"
#include "export/json_writer.h"
#include "output/utf8_text.h"
#include "support/test_support.h"

namespace {

// The writer appends to what is already there, so the helper starts from an empty string to return
// just the one JSON string.
std::string json(std::string_view bytes) {
  std::string out;
  loom::appendJsonString(out, bytes);
  return out;
}

struct TextCase {
  const char* what;
  // A std::string rather than a C string, since one case contains a zero byte and needs its length
  // given.
  std::string input;
  std::string json;  // the JSON string, quotes included
};

// Well-formed UTF-8 passes; every other byte becomes the Latin-1 character
// of its value; quotes, backslashes and control characters are escaped.
const TextCase kTextCases[] = {
    {"plain address", "192.168.1.10", "\"192.168.1.10\""},
    {"empty", "", "\"\""},
    {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
    {"short escapes", "\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
    {"other controls", std::string("\x00\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\""},
    {"DEL stays", "\x7f", "\"\x7f\""},
    {"two-byte UTF-8", "gr\xc3\xbc\xc3\x9f", "\"gr\xc3\xbc\xc3\x9f\""},
    {"three-byte UTF-8", "\xe2\x82\xac", "\"\xe2\x82\xac\""},
    {"four-byte UTF-8", "\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
    {"Latin-1 byte", "M\xfcnchen", "\"M\xc3\xbcnchen\""},
    {"byte 0xFF", "\xff", "\"\xc3\xbf\""},
    {"stray continuation byte", "\x80", "\"\xc2\x80\""},
    {"overlong slash", "\xc0\xaf", "\"\xc3\x80\xc2\xaf\""},
    {"surrogate", "\xed\xa0\x80", "\"\xc3\xad\xc2\xa0\xc2\x80\""},
    {"above U+10FFFF", "\xf4\x90\x80\x80", "\"\xc3\xb4\xc2\x90\xc2\x80\xc2\x80\""},
    {"cut sequence at the end", "a\xe2\x82", "\"a\xc3\xa2\xc2\x82\""},
    {"cut sequence before ASCII", "\xe2\x82x", "\"\xc3\xa2\xc2\x82x\""},
};

TEST(ExportText, JsonStringsOfAnyBytes) {
  // The name of the case is printed on failure, because the inputs themselves may not be
  // printable.
  for (const TextCase& c : kTextCases) EXPECT_EQ(json(c.input), c.json) << c.what;
}

// Undoes the CSV quoting and compares the rest with the plain UTF-8 mapping. The JSON texts of the
// table cannot be used here, as JSON escapes control characters and backslashes while CSV leaves
// them as they are.
TEST(ExportText, CsvFieldsUseTheSameMapping) {
  for (const TextCase& c : kTextCases) {
    std::string mapped;
    loom::appendAsUtf8(mapped, c.input);
    std::string field;
    loom::appendCsvField(field, c.input);
    // A quoted field holds the mapped text with its quotes doubled.
    if (!field.empty() && field.front() == '"') {
      std::string inner;
      // Starts after the opening quote and stops before the closing one.
      for (std::size_t i = 1; i + 1 < field.size(); ++i) {
        inner += field[i];
        // Skips the second quote of a doubled pair once the first has been copied, so the inner
        // text a""b becomes a"b.
        if (field[i] == '"') ++i;
      }
      field = inner;
    }
    EXPECT_EQ(field, mapped) << c.what;
  }
}

// A comma, a quote, a line break or a tab causes quoting. Spaces do not, even at the ends, and an
// empty text stays an empty field without quotes.
TEST(ExportText, CsvQuotesOnlyWhereNeeded) {
  const std::pair<std::string, std::string> cases[] = {
      {"10.0.0.1", "10.0.0.1"},
      {"0 (BRICK)", "0 (BRICK)"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""},
      {"two\r\nlines", "\"two\r\nlines\""},
      {"tab\there", "\"tab\there\""},
      {" padded ", " padded "},
  };
  for (const auto& [input, expected] : cases) {
    std::string out;
    loom::appendCsvField(out, input);
    EXPECT_EQ(out, expected) << input;
  }
}

// Whole numbers are written in digits without an exponent, even 1e20, and negative zero loses its
// sign. The literal 9007199254740993 lies halfway between two doubles and rounds to the even one,
// 9007199254740992.
TEST(ExportNumbers, WholeAsIntegersOthersShortest) {
  const std::pair<double, const char*> cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {1754000.0, "1754000"},
      {-5.0, "-5"},
      {9007199254740993.0, "9007199254740992"},  // the double nearest to it
      {1e15, "1000000000000000"},
      {1e20, "100000000000000000000"},
      {0.5, "0.5"},
      {1.0 / 3.0, "0.3333333333333333"},
      {0.1, "0.1"},
      {1e-7, "1e-07"},
      {1234.5, "1234.5"},
      {1.0 / 0.0, "null"},
      {-1.0 / 0.0, "null"},
      {std::nan(""), "null"},
  };
  for (const auto& [value, expected] : cases) {
    std::string out;
    loom::appendJsonNumber(out, value);
    EXPECT_EQ(out, expected) << value;
    std::string field;
    loom::appendCsvNumber(field, value);
    // JSON has no infinity or NaN, so these become null there and an empty field in CSV. For the
    // other values both formats must give the same text.
    EXPECT_EQ(field, std::string(expected) == "null" ? "" : expected) << value;
  }
  // A whole number too big for 64 bits is still written out in digits:
  // the double's exact value.
  std::string big;
  loom::appendJsonNumber(big, 1e300);
  // 1e300 is a one followed by 300 places, so 301 digits. The later ones are not all zero, since
  // the double is merely close to that power of ten; hence the check by reading it back instead of
  // by comparing text.
  EXPECT_EQ(big.size(), 301u);
  EXPECT_EQ(big.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_EQ(std::strtod(big.c_str(), nullptr), 1e300);
}

// 0.1 + 0.2 is the telling value: it differs from 0.3 in the last bit and needs 17 digits, so a
// writer that rounds to fewer would read back as another number.
TEST(ExportNumbers, ShortestFormReadsBackToTheSameDouble) {
  for (double v : {0.1 + 0.2, 2.0 / 3.0, 1e-300, 123456.7890123, 0.0944063468966068}) {
    std::string out;
    loom::appendJsonNumber(out, v);
    EXPECT_EQ(std::strtod(out.c_str(), nullptr), v) << out;
  }
}

// The caller asks for a line break before it is known whether an item or a closing bracket
// follows. The commas must still end up in front of the break, and brackets return to the
// indentation of their opening line.
TEST(JsonWriter, CommasNestingAndLineBreaks) {
  std::string out;
  loom::JsonWriter w(out);
  w.beginObject();
  w.newLine();
  w.key("a");
  w.integer(1);
  w.newLine();
  w.key("list");
  w.beginArray();
  w.newLine();
  w.string("x");
  w.newLine();
  // A missing text is written as null, not as an empty string.
  w.optionalString(std::nullopt);
  w.newLine();
  w.endArray();
  w.newLine();
  w.key("empty");
  w.beginArray();
  // A break asked for in an array that stays empty must leave no trace, which gives [] on one
  // line.
  w.newLine();
  w.endArray();
  w.key("o");
  w.beginObject();
  w.endObject();
  w.newLine();
  w.endObject();
  EXPECT_EQ(out, "{\n \"a\":1,\n \"list\":[\n  \"x\",\n  null\n ],\n \"empty\":[],\"o\":{}\n}");
}

// Real dates compare by year, month and day, so 15.01.1999 precedes 01.02.1999. Texts that are no
// valid two-digit date, such as day 32, month 13 or 1.1.1999, follow them in byte order, the empty
// one first.
TEST(Days, CalendarOrderThenOtherTexts) {
  std::vector<std::string_view> days = {"02.01.2000", "31.12.1999", "15.01.1999",
                                        "junk",       "01.02.1999", "32.01.1999",
                                        "1.1.1999",   "",           "01.13.1999"};
  std::sort(days.begin(), days.end(), loom::dayBefore);
  const std::vector<std::string_view> expected = {"15.01.1999", "01.02.1999", "31.12.1999",
                                                  "02.01.2000", "",           "01.13.1999",
                                                  "1.1.1999",   "32.01.1999", "junk"};
  EXPECT_EQ(days, expected);
}

TEST(IsoTime, TheRunsDateTextWithItsOffset) {
  {
    // The zone holds until the end of the block, so each block checks its own offset.
    loomtest::ScopedZone utc("UTC0");
    EXPECT_EQ(loom::isoLocalTime("24.12.1999 13:05:09"), "1999-12-24T13:05:09+00:00");
    // Twelve-hour times are converted: 01 PM becomes 13, and 12 AM becomes 00 of the same day.
    EXPECT_EQ(loom::isoLocalTime("24.12.1999 01:05:09 PM"), "1999-12-24T13:05:09+00:00");
    EXPECT_EQ(loom::isoLocalTime("24.12.1999 12:05:09 AM"), "1999-12-24T00:05:09+00:00");
  }
  {
    // POSIX zone texts count west of UTC as positive, so CET-1 is one hour ahead and gives +01:00.
    // The daylight rule makes the July time +02:00.
    loomtest::ScopedZone berlin("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ(loom::isoLocalTime("24.12.1999 13:05:09"), "1999-12-24T13:05:09+01:00");
    EXPECT_EQ(loom::isoLocalTime("01.07.2024 08:00:00"), "2024-07-01T08:00:00+02:00");
  }
  {
    // An offset with half an hour checks the minutes and the negative sign.
    loomtest::ScopedZone newfoundland("NST3:30");
    EXPECT_EQ(loom::isoLocalTime("24.12.1999 13:05:09"), "1999-12-24T13:05:09-03:30");
  }
  // The text has to match one of the accepted forms completely and hold possible values. A missing
  // time, dots in the time, a trailing zone name, month 13 or hour 25 give no time at all.
  for (const char* odd : {"", "24.12.1999", "24.12.1999 13.05.09", "1999-12-24 13:05:09",
                          "24.12.1999 13:05:09 CET", "24.13.1999 13:05:09",
                          "24.12.1999 25:05:09"}) {
    EXPECT_EQ(loom::isoLocalTime(odd), std::nullopt) << odd;
  }
}

}  // namespace
