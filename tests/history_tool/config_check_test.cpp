// loomtabulator-history --check on a table of configurations, broken one
// key at a time and several at once, and the command line around it.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "history_query/history_stop.h"
#include "history_tool/config_check.h"
#include "support/files.h"
#include "tool_run.h"

namespace {

using loomtest::writeFile;

// "%D" in a case's text stands for the test's directory.
std::string placed(std::string text, const std::string& dir) {
  for (std::size_t at = text.find("%D"); at != std::string::npos; at = text.find("%D", at)) {
    text.replace(at, 2, dir);
    at += dir.size();
  }
  return text;
}

constexpr const char* kGood =
    "NETS_TO_ACCOUNT = 192.168.1.0/24, 10.0.0.0:255.0.0.0\n"
    "NETS_TO_DROP = 172.16.0.0/12\n"
    "OUTPUT_FORMAT = BOTH\n"
    "OUTPUT_TEXT_FILENAME = %D/report.txt\n"
    "OUTPUT_HTML_FILENAME = %D/report.html\n"
    "HISTORY_DATABASE = %D/history.db\n"
    "HOST_GROUPS = lan=192.168.1.0/24, lab=10.0.0.0/8\n";

TEST(ConfigurationCheck, OneLinePerFault) {
  loomtest::TempDir dir;
  struct Case {
    const char* what;
    std::string lines;  // after kGood: a later line of a key wins
    std::vector<std::string> faults;
  };
  const std::vector<Case> cases = {
      {"the good configuration", "", {}},
      {"outputs switched off", "OUTPUT_CSV_FILENAME = 0\nHISTORY_DATABASE =\nHOST_GROUPS = 0\n", {}},
      {"an existing output file", "OUTPUT_JSON_FILENAME = %D/present.json\n", {}},
      {"standard output", "OUTPUT_JSON_FILENAME = -\n", {}},
      {"a report the format does not write",
       "OUTPUT_FORMAT = HTML\nOUTPUT_TEXT_FILENAME = %D/gone/report.txt\n", {}},
      {"a server database", "HISTORY_DATABASE = postgresql://loom@db.example/loom\n", {}},
      {"no account networks", "NETS_TO_ACCOUNT = 0\n",
       {"C: NETS_TO_ACCOUNT: not set: loomtabulator has no network to account"}},
      {"malformed account networks", "NETS_TO_ACCOUNT = 192.168.1.0/24, junk, , 10.0.0.0/33\n",
       {"C: NETS_TO_ACCOUNT: \"junk\": not a network (a.b.c.d/len or a.b.c.d:m.m.m.m)",
        "C: NETS_TO_ACCOUNT: \"\": not a network (a.b.c.d/len or a.b.c.d:m.m.m.m)",
        "C: NETS_TO_ACCOUNT: \"10.0.0.0/33\": not a network (a.b.c.d/len or a.b.c.d:m.m.m.m)"}},
      {"a mask with a hole", "NETS_TO_DROP = 172.16.0.0:255.0.255.0\n",
       {"C: NETS_TO_DROP: \"172.16.0.0:255.0.255.0\": not a network (a.b.c.d/len or "
        "a.b.c.d:m.m.m.m)"}},
      {"a group without network", "HOST_GROUPS = lan=192.168.1.0/24, wifi\n",
       {"C: HOST_GROUPS: \"wifi\": not NAME=NETWORK"}},
      {"the name of the ungrouped", "HOST_GROUPS = ungrouped=10.0.0.0/8\n",
       {"C: HOST_GROUPS: \"ungrouped=10.0.0.0/8\": \"ungrouped\" names the addresses in no "
        "group"}},
      {"partners that are no count", "HISTORY_PARTNERS = 20x\n",
       {"C: HISTORY_PARTNERS: \"20x\": not a whole number from 0 to 1000"}},
      {"too many partners", "HISTORY_PARTNERS = 1001\n",
       {"C: HISTORY_PARTNERS: \"1001\": not a whole number from 0 to 1000"}},
      {"a billing day", "BILLING_DAY = 31\n", {}},
      {"a billing day beyond the month", "BILLING_DAY = 32\n",
       {"C: BILLING_DAY: \"32\": not a day of the month from 1 to 31"}},
      {"a billing day that is no number", "BILLING_DAY = 1st\n",
       {"C: BILLING_DAY: \"1st\": not a day of the month from 1 to 31"}},
      {"billing day 0", "BILLING_DAY = 0\n",
       {"C: BILLING_DAY: \"0\": not a day of the month from 1 to 31"}},
      {"a database in a missing directory", "HISTORY_DATABASE = %D/gone/history.db\n",
       {"C: HISTORY_DATABASE: \"%D/gone/history.db\" cannot be created in %D/gone: No such file "
        "or directory"}},
      {"a database URI the client refuses",
       "HISTORY_DATABASE = postgresql://loom:s3cret@db.example/loom?bogus=1\n",
       {"C: HISTORY_DATABASE: history database postgresql://loom:***@db.example/loom?bogus=1: "
        "cannot connect: invalid URI query parameter: \"bogus\""}},
      {"a directory as output", "OUTPUT_JSON_FILENAME = %D\n",
       {"C: OUTPUT_JSON_FILENAME: \"%D\" is a directory"}},
      {"an output below a file", "OUTPUT_CSV_FILENAME = %D/present.json/x.csv\n",
       {"C: OUTPUT_CSV_FILENAME: \"%D/present.json/x.csv\": Not a directory"}},
      {"every output in a missing directory",
       "OUTPUT_TEXT_FILENAME = %D/gone/r.txt\nOUTPUT_HTML_FILENAME = %D/gone/r.html\n"
       "OUTPUT_JSON_FILENAME = %D/gone/r.json\nOUTPUT_CSV_FILENAME = %D/gone/r.csv\n"
       "OUTPUT_DASHBOARD_FILENAME = %D/gone/d.html\nOUTPUT_PROMETHEUS_FILENAME = %D/gone/m.prom\n",
       {"C: OUTPUT_TEXT_FILENAME: \"%D/gone/r.txt\" cannot be created in %D/gone: No such file or "
        "directory",
        "C: OUTPUT_HTML_FILENAME: \"%D/gone/r.html\" cannot be created in %D/gone: No such file or "
        "directory",
        "C: OUTPUT_JSON_FILENAME: \"%D/gone/r.json\" cannot be created in %D/gone: No such file or "
        "directory",
        "C: OUTPUT_CSV_FILENAME: \"%D/gone/r.csv\" cannot be created in %D/gone: No such file or "
        "directory",
        "C: OUTPUT_DASHBOARD_FILENAME: \"%D/gone/d.html\" cannot be created in %D/gone: No such "
        "file or directory",
        "C: OUTPUT_PROMETHEUS_FILENAME: \"%D/gone/m.prom\" cannot be created in %D/gone: No such "
        "file or directory"}},
      {"several keys at once",
       "NETS_TO_ACCOUNT =\nHOST_GROUPS = =10.0.0.0/8\nHISTORY_PARTNERS = -1\n",
       {"C: NETS_TO_ACCOUNT: not set: loomtabulator has no network to account",
        "C: HOST_GROUPS: \"=10.0.0.0/8\": the group has no name",
        "C: HISTORY_PARTNERS: \"-1\": not a whole number from 0 to 1000"}},
  };
  ASSERT_TRUE(writeFile(dir.file("present.json"), "{}\n"));
  for (const Case& c : cases) {
    std::vector<std::string> expected;
    for (const std::string& line : c.faults) expected.push_back(placed(line, dir.path()));
    EXPECT_EQ(loom::configurationFaults(placed(std::string(kGood) + c.lines, dir.path()), "C"),
              expected)
        << c.what;
  }
}

TEST(ConfigurationCheck, StatusAndStandardOutput) {
  loomtest::TempDir dir;
  const std::string good = dir.file("good.conf"), bad = dir.file("bad.conf");
  ASSERT_TRUE(writeFile(good, placed(kGood, dir.path())));
  ASSERT_TRUE(writeFile(bad, placed(std::string(kGood) + "HISTORY_PARTNERS = many\n", dir.path())));

  historytooltest::ToolRun r = historytooltest::runTool({"-c", good, "--check"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.str(), "");
  EXPECT_EQ(r.err.str(), "");

  r = historytooltest::runTool({"--check", "--config-file", bad});
  EXPECT_EQ(r.status, loom::kHistoryBadConfiguration);
  EXPECT_EQ(r.out.str(), bad + ": HISTORY_PARTNERS: \"many\": not a whole number from 0 to 1000\n");
  EXPECT_EQ(r.err.str(), "");

  // Nothing is checked without a file to read.
  r = historytooltest::runTool({"-c", dir.file("missing.conf"), "--check"});
  EXPECT_EQ(r.status, ENOENT);
  EXPECT_EQ(r.out.str(), "");

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--check"},
        std::vector<std::string>{"--check", "--database", dir.file("h.db")},
        std::vector<std::string>{"-c", good, "--check", "--from", "2026-01-01"}}) {
    r = historytooltest::runTool(args);
    EXPECT_EQ(r.status, loom::kHistoryUsage) << args.back();
    EXPECT_EQ(r.err.str().substr(0, r.err.str().find('\n')),
              "Option --check reads the configuration of -c CONFIG and takes no other option")
        << args.back();
  }
}

}  // namespace
