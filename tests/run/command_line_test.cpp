// The command line: every option, every message, left-to-right handling.
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

using loomtest::InProcessRun;
using loomtest::kNoLogfileMessage;

// The arguments of one refused command line and the complete text expected on standard error.
struct Refused {
  std::vector<std::string> args;
  std::string message;
};

class CommandLineRefused : public ::testing::TestWithParam<Refused> {};

// The message is compared as a whole, so a second message or a usage text after it would fail the
// case.
TEST_P(CommandLineRefused, WritesMessageAndLeavesNoTrace) {
  InProcessRun r(GetParam().args);
  int status = r.run();
  EXPECT_EQ(r.err.str(), GetParam().message);
  EXPECT_EQ(r.out.str(), "");
  EXPECT_EQ(status, 255);
  EXPECT_FALSE(loomtest::fileExists(r.runLogPath)) << "the run log is opened only later";
}

// Arguments are taken from left to right, so "-x" is refused before the "-?" behind it can show
// the help. An empty string or "0" counts as no value, both as a log file name, even after a good
// "x.log", and as the argument of --level. A word that begins with a dash is not taken as an
// option's argument either, so "-l -f text" lacks its level. Dates need two-digit days and months:
// "1.1.1999" is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineRefused,
    ::testing::Values(
        Refused{{}, kNoLogfileMessage}, Refused{{""}, kNoLogfileMessage},
        Refused{{"0"}, kNoLogfileMessage}, Refused{{"-l", "short"}, kNoLogfileMessage},
        Refused{{"x.log", "0"}, kNoLogfileMessage},
        Refused{{"--level=short", "x.log"},
                "Unknown option: --level=short. Use loomtabulator -? for usage\n"},
        Refused{{"x.log", "-"}, "Unknown option: -. Use loomtabulator -? for usage\n"},
        Refused{{"x.log", "-x", "-?"}, "Unknown option: -x. Use loomtabulator -? for usage\n"},
        Refused{{"x.log", "-l"}, "Option -l|--level requires an argument\n"},
        Refused{{"x.log", "--level", "0"}, "Option -l|--level requires an argument\n"},
        Refused{{"x.log", "-l", ""}, "Option -l|--level requires an argument\n"},
        Refused{{"x.log", "-l", "-f", "text"}, "Option -l|--level requires an argument\n"},
        Refused{{"x.log", "-l", "verbose"},
                "Allowed arguments for -l|-level are: COMPACT, SHORT or LONG\n"},
        Refused{{"x.log", "-f"}, "Option -f|--format requires an argument\n"},
        Refused{{"x.log", "--format", "pdf"},
                "Allowed arguments for -f|--format are: TEXT, HTML or BOTH\n"},
        Refused{{"x.log", "-d"}, "Option -d|--date requires an argument\n"},
        Refused{{"x.log", "-d", "1.1.1999"},
                "Allowed arguments for -d|--date are: DD.MM.YYYY or MM.YYYY\n"},
        Refused{{"x.log", "--date", "12.1999x"},
                "Allowed arguments for -d|--date are: DD.MM.YYYY or MM.YYYY\n"},
        Refused{{"x.log", "-c"}, "Option -c|--config-file requires an argument\n"},
        Refused{{"x.log", "--config-file", "--level"},
                "Option -c|--config-file requires an argument\n"}));

TEST(CommandLine, UsageTextHasItsTwentyThreeLinesAndColumns) {
  // The help ends the run with status 0 before the unknown "-x" is reached, and the log file named
  // first is not processed.
  InProcessRun r({"x.log", "-?", "-x"});
  EXPECT_EQ(r.run(), 0);
  const std::string& u = r.out.str();
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Cuts the output at its newlines. Afterwards start is one past the last newline, so it equals
  // the size only if no unfinished line is left over.
  for (std::size_t nl; (nl = u.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(u.substr(start, nl - start));
  }
  ASSERT_EQ(start, u.size()) << "every line ends in a newline";
  // Stops the test here on a wrong count, because the checks below index fixed lines.
  ASSERT_EQ(lines.size(), 23u);
  EXPECT_EQ(lines[1], "LOOMtabulator analyzes the ip-accounting-messages in a Brick syslog-file and");
  EXPECT_EQ(lines[4], "Usage: loomtabulator [options] LOGFILE");
  // The six option lines. Index 33 is column 34 counted from one; the blank required just before
  // it makes sure that the description starts there and not earlier.
  for (int i = 7; i <= 12; ++i) {
    EXPECT_EQ(lines[i].substr(0, 3), "  -") << lines[i];
    EXPECT_NE(lines[i][33], ' ') << "description in column 34: " << lines[i];
    EXPECT_EQ(lines[i][32], ' ') << lines[i];
  }
  EXPECT_EQ(lines[19], "Report bugs to <loomtabulator@velmora.example>");
  EXPECT_EQ(lines[21], "LOOMtabulator is (c) 1999-2026 velmora");
  EXPECT_EQ(r.err.str(), "");
  EXPECT_FALSE(loomtest::fileExists(r.runLogPath));
}

TEST(CommandLine, VersionLineAfterLogfileName) {
  InProcessRun r({"x.log", "--version"});
  EXPECT_EQ(r.run(), 0);
  EXPECT_EQ(r.out.str(), "LOOMtabulator is version v1.22\n");
  EXPECT_FALSE(loomtest::fileExists(r.runLogPath));
}

// The opposite order, an unknown option before "-?", is among the refused cases.
TEST(CommandLine, HelpBeforeWrongOptionWins) {
  InProcessRun r({"-?", "--bogus"});
  EXPECT_EQ(r.run(), 0);
  EXPECT_EQ(r.err.str(), "");
}

// What the settings must hold after a command line is accepted. An empty level or format means
// that it is not checked, whereas an empty date means that no date may be set.
struct Accepted {
  std::vector<std::string> args;
  std::optional<std::string> level, format, date, configfile;
  std::string logfile;
  // Every log file name in order, when there are several.
  std::vector<std::string> logfiles = {};
};

class CommandLineAccepted : public ::testing::TestWithParam<Accepted> {};

// The settings after the command line; the run then goes on and stops
// later (no config file), which does not matter here.
TEST_P(CommandLineAccepted, SetsSettings) {
  const Accepted& a = GetParam();
  InProcessRun r(a.args);
  // The status is ignored on purpose, since only the settings left behind are compared.
  r.run();
  const loom::Settings& s = r.ctx->settings;
  // Checked only when the case names a level; the same goes for the format.
  if (a.level) {
    EXPECT_EQ(s.CFG_OUTPUT_LEVEL, a.level);
  }
  if (a.format) {
    EXPECT_EQ(s.CFG_OUTPUT_FORMAT, a.format);
  }
  EXPECT_EQ(s.CFG_DATE, a.date);
  EXPECT_EQ(s.configfile, a.configfile);
  // A case with a single log file gives just logfile, which is turned into a list of one here.
  // With several, logfiles gives the complete list in order.
  const std::vector<std::string> names =
      a.logfiles.empty() ? std::vector<std::string>{a.logfile} : a.logfiles;
  EXPECT_EQ(s.logfiles, names);
}

// Level and format are stored in capitals, and a later option replaces an earlier one: "--level
// short -l long" gives LONG. Log file names keep their order even with options between them. A
// date is checked for its form only, so 31.02.1999 passes. After -c a single "-" is a valid
// argument, and blanks around a file name are kept. Without -c the configuration is
// /etc/loomtabulator.conf.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineAccepted,
    ::testing::Values(
        Accepted{{"-l", "Short", "-f", "Html", "a.log"}, "SHORT", "HTML", std::nullopt,
                 "/etc/loomtabulator.conf", "a.log"},
        Accepted{{"a.log", "--level", "short", "-l", "long"}, "LONG", std::nullopt,
                 std::nullopt, "/etc/loomtabulator.conf", "a.log"},
        Accepted{{"a.log", "b.log"}, std::nullopt, std::nullopt, std::nullopt,
                 "/etc/loomtabulator.conf", "b.log", {"a.log", "b.log"}},
        Accepted{{"a.log.2.gz", "-l", "short", "a.log.1", "-c", "x.conf", "a.log"}, "SHORT",
                 std::nullopt, std::nullopt, "x.conf", "a.log",
                 {"a.log.2.gz", "a.log.1", "a.log"}},
        Accepted{{"-d", "12.1999", "a.log"}, std::nullopt, std::nullopt, "12.1999",
                 "/etc/loomtabulator.conf", "a.log"},
        Accepted{{"--date", "31.02.1999", "a.log"}, std::nullopt, std::nullopt, "31.02.1999",
                 "/etc/loomtabulator.conf", "a.log"},
        Accepted{{"-c", "-", "a.log"}, std::nullopt, std::nullopt, std::nullopt, "-", "a.log"},
        Accepted{{"a.log", "--config-file", " my.conf "}, std::nullopt, std::nullopt,
                 std::nullopt, " my.conf ", "a.log"}));

}  // namespace
