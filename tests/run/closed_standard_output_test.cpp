// Standard descriptors closed when the program starts: they are put on
// /dev/null so that no file takes their place, and a document or the
// metrics on "-" are then refused like any output that cannot be opened,
// instead of being written to /dev/null by a run that ends with status 0.
// A standard output that takes nothing (/dev/full) fails them as well.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "output/output_files.h"
#include "support/test_support.h"

namespace {

using loomtest::readFile;
using loomtest::TempDir;
using loomtest::writeFile;

// Waits for `pid`; its exit status, -1 when it did not exit.
int exitStatusOf(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The descriptors closed in a child process before it calls
// openStandardDescriptors: what it reports closed, and that all three are
// open afterwards.
TEST(OpenStandardDescriptors, TellsWhichWereClosedAndOpensThem) {
  const std::vector<std::vector<int>> cases = {{}, {1}, {0, 2}, {0, 1, 2}};
  for (const std::vector<int>& closed : cases) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int fd : closed) ::close(fd);
      const loom::ClosedStandardDescriptors got = loom::openStandardDescriptors();
      int bits = (got.input ? 1 : 0) | (got.output ? 2 : 0) | (got.error ? 4 : 0);
      for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) < 0) bits |= 8;
      }
      ::_exit(bits);
    }
    int want = 0;
    for (int fd : closed) want |= 1 << fd;
    EXPECT_EQ(exitStatusOf(pid), want) << "closed: " << testing::PrintToString(closed)
                                       << " (8: one still closed)";
  }
}

// The program as the whole-run cases run it, built beside this test.
std::string testBuild() {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() /
          "loomtabulator_test_build")
      .string();
}

const std::string kConf =
    "NETS_TO_ACCOUNT = 192.168.1.0/24\nBRICK_NAME = gw1\nOUTPUT_LEVEL = compact\n"
    "SERVICES_WATERMARK = 0.5\nRESOLVE_SRC_IP = no\nRESOLVE_DEST_IP = no\n";
// The run log of the test build, in its working directory.
constexpr const char* kRunLog = "loomtabulator-run.log";

struct ProgramRun {
  int status;
  std::string out, err;
};

// Runs the test build in `dir` on loom.conf and router.log, with standard
// output closed, on /dev/full or on the file "out", standard error on "err"
// and standard input on /dev/null.
ProgramRun runProgram(const std::string& dir, bool closeStandardOutput, bool full = false) {
  const std::string program = testBuild();
  const pid_t pid = ::fork();
  if (pid < 0) return {-1, "", "fork failed"};
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = full ? ::open("/dev/full", O_WRONLY)
                         : ::open("out", O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int err = ::open("err", O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (in < 0 || out < 0 || err < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // Only the standard streams reach the program.
    ::close_range(3, ~0U, 0);
    if (closeStandardOutput) ::close(1);
    ::setenv("LC_ALL", "C", 1);
    ::execl(program.c_str(), program.c_str(), "-c", "loom.conf", "router.log",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const int status = exitStatusOf(pid);
  return {status, readFile(dir + "/out"), readFile(dir + "/err")};
}

struct Case {
  const char* what;
  std::string conf;  // added to kConf
  bool closed;       // standard output closed at the start
  int status;
  std::string err;
  std::string runLogLines;            // lines the run log's block ends with
  std::vector<std::string> reports;   // files the run writes
  std::vector<std::string> missing;   // files the run must not create
  bool reportOnStandardOutput = false;
  bool full = false;  // standard output on /dev/full
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class ClosedStandardOutput : public ::testing::TestWithParam<Case> {};

TEST_P(ClosedStandardOutput, DocumentOnDashIsRefused) {
  const Case& c = GetParam();
  const std::string program = testBuild();
  ASSERT_TRUE(loomtest::fileExists(program)) << program << ": build every target first";
  TempDir d;
  writeFile(d.file("router.log"), loomtest::kExampleLine + "\n");
  writeFile(d.file("loom.conf"), kConf + c.conf);
  const ProgramRun run = runProgram(d.path(), c.closed, c.full);
  EXPECT_EQ(run.status, c.status) << run.err;
  EXPECT_EQ(run.err, c.err);
  const std::string runLog = readFile(d.file(kRunLog));
  EXPECT_NE(runLog.find(c.runLogLines), std::string::npos) << runLog;
  for (const std::string& name : c.reports) {
    EXPECT_NE(readFile(d.file(name)).find("LOOMtabulator"), std::string::npos) << name;
  }
  for (const std::string& name : c.missing) {
    EXPECT_FALSE(loomtest::fileExists(d.file(name))) << name;
  }
  EXPECT_EQ(run.out.find("LOOMtabulator") != std::string::npos, c.reportOnStandardOutput)
      << run.out;
  // Nothing of a report went into the run log through descriptor 1.
  EXPECT_EQ(runLog.find("traffic analysis"), std::string::npos) << runLog;
}

const std::string kTextOpenFailed =
    "Couldn't open text-output-file for writing. Not enough rights? Exiting...\n";
// The run log's stop line, then its end.
std::string stopped(const std::string& line) { return line + loomtest::kEndLinePrefix; }
const std::string kTextOpenFailedLog =
    stopped("Could not open txt-output file for writing. Not enough rights? Exiting.\n");
const std::string kSummaryEnd =
    "output-format TEXT in COMPACT output-level.\n" + loomtest::kFinishedPrefix;

INSTANTIATE_TEST_SUITE_P(
    Runs, ClosedStandardOutput,
    ::testing::Values(
        Case{"TextReport", "OUTPUT_FORMAT = text\nOUTPUT_TEXT_FILENAME = -\n", true, EBADF,
             kTextOpenFailed, kTextOpenFailedLog, {}, {}},
        // Refused before any other output is created.
        Case{"HtmlReportBesideATextFile",
             "OUTPUT_FORMAT = both\nOUTPUT_TEXT_FILENAME = r.txt\nOUTPUT_HTML_FILENAME = -\n",
             true, EBADF,
             "Couldn't open html-output-file for writing. Not enough rights? Exiting...\n",
             stopped("Could not open html-output file for writing. Not enough rights? Exiting.\n"),
             {}, {"r.txt"}},
        Case{"JsonExportBesideATextFile",
             "OUTPUT_FORMAT = text\nOUTPUT_TEXT_FILENAME = r.txt\nOUTPUT_JSON_FILENAME = -\n",
             true, EBADF,
             "Couldn't open json-output-file for writing. Not enough rights? Exiting...\n",
             stopped("Could not open json-output file for writing. Not enough rights? Exiting.\n"),
             {}, {"r.txt"}},
        // Without a document on "-" a closed standard output costs nothing.
        Case{"NoDocumentOnDash", "OUTPUT_FORMAT = text\nOUTPUT_TEXT_FILENAME = r.txt\n", true,
             0, "", kSummaryEnd, {"r.txt"}, {}},
        // The metrics on "-" are refused like a report, and never said to
        // be written.
        Case{"MetricsBesideATextFile",
             "OUTPUT_FORMAT = text\nOUTPUT_TEXT_FILENAME = r.txt\n"
             "OUTPUT_PROMETHEUS_FILENAME = -\n",
             true, EBADF,
             "Couldn't open prometheus-output-file for writing. Not enough rights? Exiting...\n",
             stopped("Could not open prometheus-output file for writing. Not enough rights? "
                     "Exiting.\n"),
             {}, {"r.txt"}},
        // Standard output that takes nothing: the reports stand, the metrics
        // are a failed output.
        Case{"MetricsOnAFullStandardOutput",
             "OUTPUT_FORMAT = text\nOUTPUT_TEXT_FILENAME = r.txt\n"
             "OUTPUT_PROMETHEUS_FILENAME = -\n",
             false, ENOSPC,
             "Error: the metrics file - was not written: No space left on device\n",
             "Metrics not written: -: No space left on device\n" + loomtest::kFinishedPrefix,
             {"r.txt"}, {}, false, true},
        Case{"TextReportOnAFullStandardOutput",
             "OUTPUT_FORMAT = text\nOUTPUT_TEXT_FILENAME = -\n", false, ENOSPC,
             "Couldn't write text-output-file completely. Disk full? Exiting...\n",
             stopped("Could not write txt-output file completely. Exiting.\n"), {}, {}, false,
             true},
        Case{"OpenStandardOutputTakesTheReport",
             "OUTPUT_FORMAT = text\nOUTPUT_TEXT_FILENAME = -\n", false, 0, "", kSummaryEnd,
             {}, {}, true}),
    [](const auto& info) { return info.param.what; });

}  // namespace
