// The configuration reader: line syntax, every key, defaults and warnings
// in their order, the date assembly and the report names.
#include <gtest/gtest.h>

#include <random>

#include <cmath>
#include <functional>

#include "config/config_file.h"
#include "config/text_value.h"
#include "output/fatal.h"
#include "config/config_file.h"
#include "support/test_support.h"

namespace {

using loom::OptText;
using loomtest::kBadWatermarkWarning;
using loomtest::kNoBrickWarning;
using loomtest::kNoDestResolveWarning;
using loomtest::kNoFormatWarning;
using loomtest::kNoHtmlNameLine;
using loomtest::kNoLevelWarning;
using loomtest::kNoNetsLog;
using loomtest::kNoNetsMessage;
using loomtest::kNoSrcResolveWarning;
using loomtest::kNoTextNameLine;
using loomtest::kNoWatermarkWarning;
using loomtest::readFile;
using loomtest::TempDir;
using loomtest::writeFile;

// The result of reading one configuration with parseConfig.
struct Evaluated {
  // The whole text of the log file, read back after parsing, so that a test checks the wording and
  // the order of the warnings at once.
  std::string runLog;
  loom::Settings settings;
  // Holds a value only if parseConfig threw; a test that expects a normal return asserts that it
  // is empty before looking at the settings.
  std::optional<loom::FatalStop> stop;
};

// Writes `content` to a fresh test.conf, parses it and gathers the log, the settings and a
// possible stop. `preset` plays the part of values set before the file is read, such as those from
// the command line, and `stdinText` is what the parser finds on its input stream.
Evaluated evaluate(const std::string& content, loom::Settings preset = {},
                   const std::string& stdinText = "") {
  TempDir dir;
  std::string conf = dir.file("test.conf");
  writeFile(conf, content);
  loom::StringSink out, err;
  std::istringstream in(stdinText);
  loom::RunContext ctx({}, dir.file("run.log"), out, err, in, loom::Platform{});
  ctx.settings = preset;
  // A configfile in `preset` wins. Tests for standard input, a directory or a missing file rely on
  // this: test.conf is still written for them, but it is not the file that is named.
  if (!ctx.settings.configfile) ctx.settings.configfile = conf;
  EXPECT_TRUE(ctx.runLog.open(ctx.runLogPath));
  Evaluated result;
  try {
    loom::parseConfig(ctx.settings, ctx.runLog, ctx.in);
  } catch (const loom::FatalStop& stop) {
    result.stop = stop;
  }
  // The log has to be closed before it is read back, or lines still held in a buffer could be
  // missing from the result. This also runs after a FatalStop, so the log and the settings reached
  // up to the throw are kept.
  ctx.runLog.close();
  result.runLog = readFile(ctx.runLogPath);
  result.settings = ctx.settings;
  return result;
}

// Puts nothing between the parts, so each one must bring its own line end.
std::string join(std::initializer_list<std::string> lines) {
  std::string s;
  for (const auto& l : lines) s += l;
  return s;
}

// With the one required key alone, each remaining setting takes its default. The format falls back
// to TEXT, so only the text report gets a name and the HTML name stays unset. The date is the
// empty string rather than unset, and the report name then carries no date part.
TEST(ConfigFile, OnlyNetsToAccountGivesEveryDefaultInOrder) {
  Evaluated e = evaluate("NETS_TO_ACCOUNT = 10.0.0.0/8\n");
  ASSERT_FALSE(e.stop);
  EXPECT_EQ(e.runLog,
            join({kNoBrickWarning, kNoFormatWarning, kNoLevelWarning, kNoWatermarkWarning,
                  kNoTextNameLine, kNoSrcResolveWarning, kNoDestResolveWarning}));
  const loom::Settings& s = e.settings;
  EXPECT_EQ(s.netsToAccount, std::vector<std::string>{"10.0.0.0/8"});
  EXPECT_TRUE(s.nothingToDrop);
  EXPECT_EQ(s.CFG_OUTPUT_FORMAT, "TEXT");
  EXPECT_EQ(s.CFG_OUTPUT_LEVEL, "COMPACT");
  EXPECT_EQ(s.CFG_PROZENT, "0.5");
  EXPECT_EQ(s.CFG_OUTPUT_TEXT_FILENAME, "./loomtabulator.txt");
  EXPECT_EQ(s.CFG_OUTPUT_HTML_FILENAME, std::nullopt);
  EXPECT_EQ(s.CFG_DATE, "");
  EXPECT_EQ(s.CFG_RESOLVE_SRC_IP, "NO");
  EXPECT_EQ(s.CFG_RESOLVE_DEST_IP, "NO");
}

// Values already in the settings beat the file: HTML in the file does not replace BOTH, and
// neither key is reported as missing. The format BOTH needs two report names, so both name lines
// appear, the text one first.
TEST(ConfigFile, CommandLineFormatAndLevelAreNotOverridden) {
  loom::Settings preset;
  preset.CFG_OUTPUT_FORMAT = "BOTH";
  preset.CFG_OUTPUT_LEVEL = "LONG";
  Evaluated e = evaluate("NETS_TO_ACCOUNT = 10.0.0.0/8\nOUTPUT_FORMAT = HTML\n", preset);
  EXPECT_EQ(e.runLog, join({kNoBrickWarning, kNoWatermarkWarning, kNoTextNameLine,
                            kNoHtmlNameLine, kNoSrcResolveWarning, kNoDestResolveWarning}));
  EXPECT_EQ(e.settings.CFG_OUTPUT_FORMAT, "BOTH");
  EXPECT_EQ(e.settings.CFG_OUTPUT_LEVEL, "LONG");
}

// If the date keys were used here, day 7 and year 2001 would give 07.2001. The preset date must
// win and go into both report names. Every other key has a legal value, so the two name lines are
// the whole log; the values also show that level and resolve options are stored in upper case.
TEST(ConfigFile, CommandLineDateNamesTheReportsAndIgnoresDateKeys) {
  loom::Settings preset;
  preset.CFG_DATE = "05.01.1999";
  preset.CFG_OUTPUT_FORMAT = "BOTH";
  Evaluated e = evaluate(
      "NETS_TO_ACCOUNT=10.0.0.0/8\nACC_DATE_DAY=7\nACC_DATE_YEAR=2001\nBRICK_NAME=gw1\n"
      "OUTPUT_LEVEL=short\nSERVICES_WATERMARK=2\nRESOLVE_SRC_IP=no\nRESOLVE_DEST_IP=YES\n",
      preset);
  EXPECT_EQ(e.runLog,
            "No OUTPUT_TEXT_FILENAME defined. Defaulting to ./loomtabulator-05.01.1999.txt\n"
            "No OUTPUT_HTML_FILENAME defined. Defaulting to ./loomtabulator-05.01.1999.html\n");
  EXPECT_EQ(e.settings.CFG_DATE, "05.01.1999");
  EXPECT_EQ(e.settings.CFG_OUTPUT_TEXT_FILENAME, "./loomtabulator-05.01.1999.txt");
  EXPECT_EQ(e.settings.CFG_OUTPUT_HTML_FILENAME, "./loomtabulator-05.01.1999.html");
  EXPECT_EQ(e.settings.CFG_OUTPUT_LEVEL, "SHORT");
  EXPECT_EQ(e.settings.CFG_RESOLVE_SRC_IP, "NO");
  EXPECT_EQ(e.settings.CFG_RESOLVE_DEST_IP, "YES");
  EXPECT_EQ(e.settings.CFG_BRICK_NAME, "gw1");
}

// The cases are: no such key, the value 0, an empty value, a key without an equals sign, a bare
// key that cancels an earlier good value, and a key in lower case. The first also has a watermark
// of 500 and lacks other keys, which would give warnings if the check for networks came later.
TEST(ConfigFile, MissingNetsToAccountStopsBeforeAnyWarning) {
  for (const char* conf :
       {"BRICK_NAME=gw1\nOUTPUT_FORMAT=both\nSERVICES_WATERMARK=500\nNETS_TO_DROP=1.0.0.0/8\n",
        "NETS_TO_ACCOUNT = 0\n", "NETS_TO_ACCOUNT =\n", "NETS_TO_ACCOUNT\n",
        "NETS_TO_ACCOUNT=10.0.0.0/8\nNETS_TO_ACCOUNT\n", "nets_to_account = 10.0.0.0/8\n"}) {
    Evaluated e = evaluate(conf);
    ASSERT_TRUE(e.stop) << conf;
    EXPECT_EQ(e.stop->message, kNoNetsMessage);
    EXPECT_EQ(e.stop->runLogLine, kNoNetsLog);
    // The stop carries its log line with it; parseConfig does not write that line itself, so the
    // log must be empty here.
    EXPECT_EQ(e.runLog, "") << conf;
  }
}

struct KeyCase {
  std::string lines;         // added to a file that sets NETS_TO_ACCOUNT
  std::string expectedLog;   // the run log, with the lines every case shares cut out
  // May be null when the log alone decides the case; WarnsAndSets tests it before the call.
  std::function<void(const loom::Settings&)> check;
};

class ConfigKeys : public ::testing::TestWithParam<KeyCase> {};

// Removes the lines that a case does not talk about, so each case shows
// only the warnings of its own key.
std::string withoutCommonLines(std::string log, const std::string& keep) {
  for (const std::string& common :
       {kNoBrickWarning, kNoFormatWarning, kNoLevelWarning, kNoWatermarkWarning, kNoTextNameLine,
        kNoSrcResolveWarning, kNoDestResolveWarning}) {
    // A common line that the case expects is left in place, so the later comparison still proves
    // that it was logged.
    if (keep.find(common) != std::string::npos) continue;
    std::size_t at = log.find(common);
    // Only the first occurrence goes. A warning logged twice therefore leaves one copy behind and
    // fails the comparison.
    if (at != std::string::npos) log.erase(at, common.size());
  }
  return log;
}

TEST_P(ConfigKeys, WarnsAndSets) {
  const KeyCase& c = GetParam();
  // The network line comes first because parseConfig would otherwise stop before it reached the
  // key under test.
  Evaluated e = evaluate("NETS_TO_ACCOUNT=10.0.0.0/8\n" + c.lines);
  ASSERT_FALSE(e.stop);
  EXPECT_EQ(withoutCommonLines(e.runLog, c.expectedLog), c.expectedLog) << c.lines;
  if (c.check) c.check(e.settings);
}

// Each of these helpers returns a check for one setting. The lambda keeps a copy of the pointer,
// which stays valid because the callers pass string literals.
auto level = [](const char* v) {
  return [=](const loom::Settings& s) { EXPECT_EQ(s.CFG_OUTPUT_LEVEL, v); };
};
// The watermark is judged by its numeric value but stored as written. From 0 to 100 inclusive is
// accepted, so "50%" counts as 50 and "abc" as 0, and both texts are kept. 100.5, -1 and 1e999,
// which becomes infinity, are refused and replaced by 0.5.
auto mark = [](const char* v) {
  return [=](const loom::Settings& s) { EXPECT_EQ(s.CFG_PROZENT, v); };
};
// A day or month below 10 gets a 0 in front of its text, so 5 becomes 05 but 05 becomes 005. A
// missing part vanishes with its dot: month 12 and year 1999 give 12.1999. Day 0 leaves just a
// single 0, which with month 3 and no year makes "003."; the report name then has two dots before
// txt.
auto date = [](const char* v) {
  return [=](const loom::Settings& s) { EXPECT_EQ(s.CFG_DATE, v); };
};
// Takes an OptText so that a case can tell an unset name from an empty one. A bare BRICK_NAME line
// unsets the name, while a value that consists only of a comment sets it to the empty string; both
// give the warning. The text 0 is a real name here and gives none.
auto brick = [](OptText v) {
  return [=](const loom::Settings& s) { EXPECT_EQ(s.CFG_BRICK_NAME, v); };
};

// The value 0 does not mean the same for every key. For OUTPUT_LEVEL and RESOLVE_SRC_IP it counts
// as missing and gives the warning for an absent key, not the one for an illegal option; for the
// watermark, the text file name and the router name it is an ordinary value. In the syntax cases,
// blanks around key and value are cut, inner blanks and a second equals sign stay, a carriage
// return at the line end is dropped, and the last line needs no newline.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigKeys,
    ::testing::Values(
        KeyCase{"OUTPUT_LEVEL = long\n", "", level("LONG")},
        KeyCase{"OUTPUT_LEVEL = verbose\n",
                "Warning: Illegal option for OUTPUT_LEVEL. Defaulting to COMPACT\n",
                level("COMPACT")},
        KeyCase{"OUTPUT_LEVEL = 0\n", kNoLevelWarning, level("COMPACT")},
        KeyCase{"OUTPUT_FORMAT = Pdf\n",
                "Warning: Illegal option for OUTPUT_FORMAT. Defaulting to TEXT\n", nullptr},
        KeyCase{"OUTPUT_FORMAT = html\n", kNoHtmlNameLine,
                [](const loom::Settings& s) {
                  EXPECT_EQ(s.CFG_OUTPUT_FORMAT, "HTML");
                  // HTML alone asks for no text report, so no default text name may be filled in.
                  EXPECT_EQ(s.CFG_OUTPUT_TEXT_FILENAME, std::nullopt);
                }},
        KeyCase{"SERVICES_WATERMARK = 150\n", kBadWatermarkWarning, mark("0.5")},
        KeyCase{"SERVICES_WATERMARK = -1\n", kBadWatermarkWarning, mark("0.5")},
        KeyCase{"SERVICES_WATERMARK = 0\n", "", mark("0")},
        KeyCase{"SERVICES_WATERMARK = 100\n", "", mark("100")},
        KeyCase{"SERVICES_WATERMARK = 100.5\n", kBadWatermarkWarning, mark("0.5")},
        KeyCase{"SERVICES_WATERMARK = abc\n", "", mark("abc")},
        KeyCase{"SERVICES_WATERMARK = 50%\n", "", mark("50%")},
        KeyCase{"SERVICES_WATERMARK = 1e999\n", kBadWatermarkWarning, mark("0.5")},
        KeyCase{"SERVICES_WATERMARK =\n", kNoWatermarkWarning, mark("0.5")},
        KeyCase{"RESOLVE_SRC_IP = yes\n", "",
                [](const loom::Settings& s) { EXPECT_EQ(s.CFG_RESOLVE_SRC_IP, "YES"); }},
        KeyCase{"RESOLVE_SRC_IP = 1\n",
                "Warning: Illegal option for RESOLVE_SRC_IP. Defaulting to NO\n", nullptr},
        KeyCase{"RESOLVE_SRC_IP = 0\n", kNoSrcResolveWarning, nullptr},
        KeyCase{"RESOLVE_DEST_IP = maybe\n",
                "Warning: Illegal option for RESOLVE_DEST_IP. Defaulting to NO\n", nullptr},
        KeyCase{"OUTPUT_TEXT_FILENAME = 0\n", "",
                [](const loom::Settings& s) { EXPECT_EQ(s.CFG_OUTPUT_TEXT_FILENAME, "0"); }},
        KeyCase{"OUTPUT_TEXT_FILENAME = my report.txt \n", "",
                [](const loom::Settings& s) {
                  // The blank inside the name stays and the one at the end goes.
                  EXPECT_EQ(s.CFG_OUTPUT_TEXT_FILENAME, "my report.txt");
                }},
        // Key and value syntax.
        KeyCase{"brick_name = gw1\n", kNoBrickWarning, brick(std::nullopt)},
        KeyCase{"BRICK_NAME = # gate\n", kNoBrickWarning, brick("")},
        KeyCase{"BRICK_NAME = gw1\nBRICK_NAME\n", kNoBrickWarning, brick(std::nullopt)},
        KeyCase{"BRICK_NAME = 0\n", "", brick("0")},
        KeyCase{" \t BRICK_NAME\t=  my  gw = 2 \t# comment\n", "", brick("my  gw = 2")},
        KeyCase{"BRICK_NAME = gw1\r\nOUTPUT_LEVEL = Short\r\n", "", level("SHORT")},
        KeyCase{"# BRICK_NAME = gw1\n\n   \n", kNoBrickWarning, brick(std::nullopt)},
        KeyCase{"BRICK_NAME=gw9\nOTHER_KEY = whatever", "", brick("gw9")},
        // The date from its three keys.
        KeyCase{"ACC_DATE_DAY=5\nACC_DATE_MONTH=1\nACC_DATE_YEAR=1999\n",
                "No OUTPUT_TEXT_FILENAME defined. Defaulting to ./loomtabulator-05.01.1999.txt\n",
                date("05.01.1999")},
        KeyCase{"ACC_DATE_DAY=05\nACC_DATE_MONTH=01\nACC_DATE_YEAR=1999\n",
                "No OUTPUT_TEXT_FILENAME defined. Defaulting to "
                "./loomtabulator-005.001.1999.txt\n",
                date("005.001.1999")},
        KeyCase{"ACC_DATE_MONTH=12\nACC_DATE_YEAR=1999\n",
                "No OUTPUT_TEXT_FILENAME defined. Defaulting to ./loomtabulator-12.1999.txt\n",
                date("12.1999")},
        KeyCase{"ACC_DATE_YEAR=1999\n",
                "No OUTPUT_TEXT_FILENAME defined. Defaulting to ./loomtabulator-1999.txt\n",
                date("1999")},
        KeyCase{"ACC_DATE_DAY=0\nACC_DATE_MONTH=3\n",
                "No OUTPUT_TEXT_FILENAME defined. Defaulting to ./loomtabulator-003..txt\n",
                date("003.")},
        KeyCase{"ACC_DATE_DAY=\nACC_DATE_MONTH=\n", kNoTextNameLine, date("")}));

// Blanks around an entry are cut before it is judged empty. Empty entries at the front or in the
// middle are kept, while those at the end are dropped: "a,b,, ," has three empty entries after b
// and yields two, and a text of commas and blanks yields none. A blank inside an entry stays.
TEST(ConfigFile, NetworkListsAreCutAtCommas) {
  struct Case {
    const char* text;
    std::vector<std::string> entries;
  };
  for (const Case& c : std::vector<Case>{
           {"10.0.0.0/8", {"10.0.0.0/8"}},
           {"10.0.0.0/8 ,  192.168.0.0/16", {"10.0.0.0/8", "192.168.0.0/16"}},
           {",10.0.0.0/8", {"", "10.0.0.0/8"}},
           {"a,,b", {"a", "", "b"}},
           {"a , , b", {"a", "", "b"}},
           {"a,b,, ,", {"a", "b"}},
           {", ,,", {}},
           {"10.0.0.0 /8", {"10.0.0.0 /8"}},
       }) {
    EXPECT_EQ(loom::splitNetworkList(c.text), c.entries) << c.text;
  }
}

// The value 0 has the same effect as leaving the key out: the flag is set and the list is empty.
// Any real entry clears the flag.
TEST(ConfigFile, DropListZeroMeansNothingToDrop) {
  Evaluated e = evaluate("NETS_TO_ACCOUNT=10.0.0.0/8\nNETS_TO_DROP = 0\n");
  EXPECT_TRUE(e.settings.nothingToDrop);
  EXPECT_TRUE(e.settings.netsToDrop.empty());
  Evaluated f = evaluate("NETS_TO_ACCOUNT=10.0.0.0/8,1.2.3.4/32\nNETS_TO_DROP = 1.0.0.0/8\n");
  EXPECT_FALSE(f.settings.nothingToDrop);
  EXPECT_EQ(f.settings.netsToDrop, std::vector<std::string>{"1.0.0.0/8"});
  EXPECT_EQ(f.settings.netsToAccount, (std::vector<std::string>{"10.0.0.0/8", "1.2.3.4/32"}));
}

TEST(ConfigFile, DashReadsStandardInput) {
  loom::Settings preset;
  // The blanks around the dash must not keep it from being taken as standard input.
  preset.configfile = " - ";
  Evaluated e = evaluate("", preset, "NETS_TO_ACCOUNT=1.2.3.0/24\nBRICK_NAME=gw7\n");
  ASSERT_FALSE(e.stop);
  EXPECT_EQ(e.settings.netsToAccount, std::vector<std::string>{"1.2.3.0/24"});
  EXPECT_EQ(e.settings.CFG_BRICK_NAME, "gw7");
}

// A directory is not treated like a missing file, which would bring defaults and a warning. It
// reads as a configuration without lines, so the missing networks stop the run.
TEST(ConfigFile, DirectoryYieldsNoLinesAndStops) {
  TempDir dir;
  loom::Settings preset;
  preset.configfile = dir.path();
  Evaluated e = evaluate("", preset);
  ASSERT_TRUE(e.stop);
  EXPECT_EQ(e.stop->runLogLine, kNoNetsLog);
}

// A file that cannot be opened takes a path of its own, with one warning and no stop although no
// networks are known. Both report names are filled in even for TEXT, and neither contains the
// preset date. The preset level survives.
TEST(ConfigFile, MissingFileUsesDefaultsWhateverTheDate) {
  loom::Settings preset;
  preset.configfile = "/nonexistent/loom.conf";
  preset.CFG_DATE = "05.01.1999";
  preset.CFG_OUTPUT_LEVEL = "LONG";
  Evaluated e = evaluate("", preset);
  ASSERT_FALSE(e.stop);
  EXPECT_EQ(e.runLog,
            "Warning: Can't open config-file /nonexistent/loom.conf, using defaults...\n");
  const loom::Settings& s = e.settings;
  EXPECT_EQ(s.CFG_OUTPUT_FORMAT, "TEXT");
  EXPECT_EQ(s.CFG_OUTPUT_LEVEL, "LONG");
  EXPECT_EQ(s.CFG_OUTPUT_TEXT_FILENAME, "./loomtabulator.txt");
  EXPECT_EQ(s.CFG_OUTPUT_HTML_FILENAME, "./loomtabulator.html");
  EXPECT_EQ(s.CFG_RESOLVE_SRC_IP, "NO");
  EXPECT_EQ(s.CFG_RESOLVE_DEST_IP, "NO");
  EXPECT_EQ(s.CFG_BRICK_NAME, std::nullopt);
  // On this path the watermark stays unset instead of becoming 0.5, and nothingToDrop stays false.
  EXPECT_EQ(s.CFG_PROZENT, std::nullopt);
  EXPECT_FALSE(s.nothingToDrop);
  EXPECT_TRUE(s.netsToAccount.empty());
}

// One value of 5,242,880 characters, 100,000 comment lines and a last value of 3,145,728
// characters make up the file. The last key is found with its full length only if neither long
// lines nor the total size cut the reading short.
TEST(ConfigFile, TenMegabyteFileIsRead) {
  std::string big = "NETS_TO_ACCOUNT = 10.0.0.0/8\n";
  big += "COMMENT = " + std::string(5 << 20, 'x') + "\n";
  for (int i = 0; i < 100000; ++i) big += "# filler line " + std::to_string(i) + "\n";
  big += "BRICK_NAME = " + std::string(3 << 20, 'g') + "\n";
  Evaluated e = evaluate(big);
  ASSERT_FALSE(e.stop);
  EXPECT_EQ(e.settings.CFG_BRICK_NAME->size(), std::size_t(3 << 20));
}

struct NumberCase {
  const char* text;
  double value;
};

// The value is that of the longest number at the very start of the text, and 0 if there is none. A
// leading blank is not skipped, an exponent without digits is ignored, so "1e+" is 1, and "0x10"
// ends at the x. Unlike with strtod, inf and nan are plain words worth 0.
TEST(TextValue, NumericValueOfTexts) {
  for (const NumberCase& c : std::vector<NumberCase>{
           {"", 0}, {"abc", 0}, {"50%", 50}, {"12abc", 12}, {"x7", 0}, {".5", 0.5},
           {"5.", 5}, {"-1", -1}, {"+3", 3}, {"1e3", 1000}, {"1e", 1}, {"1e+", 1},
           {"2E-2x", 0.02}, {" 5", 0}, {"0x10", 0}, {"inf", 0}, {"nan", 0}, {"-", 0},
           {".", 0}, {"-.5", -0.5}, {"1.5.6", 1.5}, {"007", 7}, {"35200\r", 35200},
           {"1234567890123456789012345678901234567890", 1.2345678901234568e39}}) {
    EXPECT_DOUBLE_EQ(loom::numericValue(c.text), c.value) << c.text;
  }
  EXPECT_TRUE(std::isinf(loom::numericValue("1e999")));
  EXPECT_EQ(loom::numericValue(std::string(1 << 20, '9')), HUGE_VAL);
  // The literal is in two pieces because \034 would be read as one octal escape. The length of 5
  // puts the zero byte inside the view, where it ends the number like any other character that is
  // not part of one.
  EXPECT_EQ(loom::numericValue(std::string_view("12\0" "34", 5)), 12);
}

// A count read inside its line, the bytes before it loaded with it, is
// the count read alone, whatever those bytes are.
TEST(TextValue, NumericValueInsideALineIsTheValueAlone) {
  // The fixed seed makes each run try the same texts, so a failure can be repeated.
  std::mt19937 rng(7);
  const std::string alphabet = "0123456789 .e-x";
  for (int i = 0; i < 50000; ++i) {
    auto randomText = [&](std::size_t length) {
      std::string t;
      for (std::size_t k = 0; k < length; ++k) t += alphabet[rng() % alphabet.size()];
      return t;
    };
    const std::string before = randomText(rng() % 12);
    // Odd rounds use a plain whole number of up to 8 digits, even rounds a random text of 0 to 10
    // characters that may be no number at all.
    const std::string text = i % 2 ? std::to_string(rng() % 100000000) : randomText(rng() % 11);
    const std::string line = before + text + randomText(rng() % 3);
    // The view must point into `line` itself, since the call is also given the whole line. With
    // "7." before, "42" as text and "e1" after, the line is 7.42e1 and the result must still be
    // 42.
    const std::string_view inLine = std::string_view(line).substr(before.size(), text.size());
    ASSERT_EQ(loom::numericValue(inLine, line), loom::numericValue(text))
        << '"' << text << "\" in \"" << line << '"';
  }
}

// Unset, empty and "0" count as false, but the test is on the text, not on its number: "00" is
// true. isEmpty is narrower and does not accept "0".
TEST(TextValue, TruthAndEmptiness) {
  EXPECT_TRUE(loom::countsAsFalse(std::nullopt));
  EXPECT_TRUE(loom::countsAsFalse(""));
  EXPECT_TRUE(loom::countsAsFalse("0"));
  EXPECT_FALSE(loom::countsAsFalse("00"));
  EXPECT_FALSE(loom::countsAsFalse(" "));
  EXPECT_TRUE(loom::isEmpty(""));
  EXPECT_FALSE(loom::isEmpty("0"));
}

}  // namespace
