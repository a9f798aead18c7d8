// The program's outputs as a real process meets them: standard streams
// redirected by the shell onto the files the run reads or writes, a closed
// standard output, and descriptors named through /proc.
#include <gtest/gtest.h>

#include <cerrno>

#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "support/test_support.h"

namespace {

using loomtest::readFile;
using loomtest::TempDir;
using loomtest::writeFile;

const std::string kLog = loomtest::kExampleLine + "\n";
const std::string kConf =
    "NETS_TO_ACCOUNT = 192.168.1.0/24\nBRICK_NAME = gw1\nOUTPUT_LEVEL = compact\n"
    "SERVICES_WATERMARK = 0.5\nRESOLVE_SRC_IP = no\nRESOLVE_DEST_IP = no\n"
    "OUTPUT_FORMAT = text\n";
const std::string kTitleStart = "\n LOOMtabulator traffic analysis for system gw1 created ";

struct ShellRun {
  int status;
  std::string err;
};

// Runs `script` with /bin/sh in `dir`, "$LOOM" being the test build, whose
// run log is LOOM_CASE_RUN_LOG in that directory; its standard error goes
// to the file "err" there unless the script sends it elsewhere.
ShellRun shell(const std::string& dir, const std::string& script) {
  const pid_t pid = ::fork();
  if (pid < 0) return {-1, "fork failed"};
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    ::setenv("LOOM", LOOM_TEST_BUILD, 1);
    ::setenv("LC_ALL", "C", 1);
    // Only the standard streams reach the program, whatever the test inherited.
    const std::string full = "exec 2>err </dev/null 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-; " + script;
    ::execl("/bin/sh", "sh", "-c", full.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return {-1, "waitpid failed"};
  }
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(dir + "/err")};
}

struct Redirected {
  const char* what;
  std::string conf;    // added to kConf
  std::string script;  // the run
  std::string message;
  std::vector<std::string> unchanged;  // files the run must leave as they were
};

void PrintTo(const Redirected& c, std::ostream* os) { *os << c.what; }

class RefusedInAProcess : public ::testing::TestWithParam<Redirected> {};

TEST_P(RefusedInAProcess, NothingWrittenOver) {
  const Redirected& c = GetParam();
  TempDir d;
  writeFile(d.file("router.log"), kLog);
  writeFile(d.file("loom.conf"), kConf + c.conf);
  writeFile(d.file("o.json"), "{}\n");
  const std::string conf = readFile(d.file("loom.conf"));
  const ShellRun run = shell(d.path(), c.script);
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.err, c.message);
  for (const std::string& name : c.unchanged) {
    const std::string before = name == "router.log" ? kLog
                               : name == "loom.conf" ? conf
                                                     : std::string("{}\n");
    EXPECT_EQ(readFile(d.file(name)), before) << name;
  }
  const std::string runLog = readFile(d.file(LOOM_CASE_RUN_LOG));
  EXPECT_NE(runLog.find(c.message + loomtest::kEndLinePrefix), std::string::npos) << runLog;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedInAProcess,
    ::testing::Values(
        Redirected{"StandardOutputAppendsToTheLog", "OUTPUT_TEXT_FILENAME = -\n",
                   "\"$LOOM\" -c loom.conf router.log >>router.log",
                   "Error: text report file - is the log file being read. Exiting.\n",
                   {"router.log"}},
        Redirected{"StandardOutputIsAnExport",
                   "OUTPUT_TEXT_FILENAME = -\nOUTPUT_JSON_FILENAME = o.json\n",
                   "\"$LOOM\" -c loom.conf router.log >>o.json",
                   "Error: text report file - and JSON export file o.json are the same file. "
                   "Exiting.\n",
                   {"o.json"}},
        Redirected{"StandardOutputIsTheConfiguration", "OUTPUT_TEXT_FILENAME = -\n",
                   "\"$LOOM\" -c loom.conf router.log >>loom.conf",
                   "Error: text report file - is the configuration file. Exiting.\n",
                   {"loom.conf"}},
        Redirected{"ConfigurationFromStandardInputIsAReport",
                   "OUTPUT_TEXT_FILENAME = /dev/stdin\n",
                   "\"$LOOM\" -c - router.log <loom.conf >/dev/null",
                   "Error: text report file /dev/stdin is the configuration file. Exiting.\n",
                   {"loom.conf"}},
        // Descriptor 4 is not open yet when the names could be compared; it
        // becomes the text report.
        Redirected{"ExportOnTheTextReportsDescriptor",
                   "OUTPUT_TEXT_FILENAME = o.json\nOUTPUT_CSV_FILENAME = /proc/self/fd/4\n",
                   "\"$LOOM\" -c loom.conf router.log",
                   "Error: text report file o.json and CSV export file /proc/self/fd/4 are the "
                   "same file. Exiting.\n",
                   {"o.json"}}),
    [](const auto& info) { return info.param.what; });

// With standard output closed, the run log would take descriptor 1 and the
// report on "-" would be written into it.
TEST(ClosedStandardOutput, ReportStaysOutOfTheRunLog) {
  TempDir d;
  writeFile(d.file("router.log"), kLog);
  writeFile(d.file("loom.conf"), kConf + "OUTPUT_TEXT_FILENAME = -\n");
  const ShellRun run = shell(d.path(), "\"$LOOM\" -c loom.conf router.log >&-");
  // A report for a closed standard output cannot be written: the run says
  // so, as for any output it cannot open, and ends with EBADF.
  EXPECT_EQ(run.status, EBADF) << run.err;
  EXPECT_NE(run.err.find("Couldn't open text-output-file"), std::string::npos) << run.err;
  const std::string runLog = readFile(d.file(LOOM_CASE_RUN_LOG));
  EXPECT_EQ(runLog.find("LOOMtabulator traffic analysis"), std::string::npos) << runLog;
}

}  // namespace
