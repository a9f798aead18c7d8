// Report names that lead to the log file being read, the configuration, the
// run log or another output are refused before any output is created or
// emptied; every output is opened before any is emptied, and each is locked
// against a second run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <iostream>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "output/output_files.h"
#include "output/fatal.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using loom::FileId;
using loom::OutputGuards;
using loom::OutputRequest;
using loomtest::InProcessRun;
using loomtest::kHtmlOpenLog;
using loomtest::kHtmlOpenMessage;
using loomtest::kHtmlTrailer;
using loomtest::kTextOpenLog;
using loomtest::kTextOpenMessage;
using loomtest::kTextWriteLog;
using loomtest::kTextWriteMessage;
using loomtest::readFile;
using loomtest::runLogBlock;
using loomtest::TempDir;
using loomtest::writeFile;

const std::string kLogLine = loomtest::kExampleLine + "\n";
const std::string kConf =
    "NETS_TO_ACCOUNT = 192.168.1.0/24\nBRICK_NAME = gw1\nOUTPUT_LEVEL = compact\n"
    "SERVICES_WATERMARK = 0.5\nRESOLVE_SRC_IP = no\nRESOLVE_DEST_IP = no\n";
// A complete block of an earlier run. Tests compare the run log with this block plus the new one,
// which shows that a run appends and keeps what was there.
const std::string kEarlierBlock = loomtest::kStartLinePrefix + "23.12.1999 03:00:00\n" +
                                  loomtest::kNoRecordLog + loomtest::kEndLinePrefix +
                                  "23.12.1999 03:00:01\n" + loomtest::kSeparatorLine;
const std::string kOldReport = "the report of an earlier run\n";

// stat follows symlinks, so a link yields the identity of its target. Device and inode together
// identify a file whatever name leads to it.
FileId idOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return FileId{info.st_dev, info.st_ino};
}

// Every entry of a directory tree: a file's bytes, a symlink's target.
std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> entries;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string path = e.path().string();
    // Has to come first: is_regular_file follows links and would record the target's bytes instead
    // of the link itself.
    if (e.is_symlink()) {
      entries[path] = "-> " + fs::read_symlink(e.path()).string();
    } else if (e.is_regular_file()) {
      entries[path] = readFile(path);
    } else {
      entries[path] = "(directory)";
    }
  }
  return entries;
}

// Makes `dir` the working directory for the life of the object.
class InDirectory {
 public:
  // The old directory is saved in the initializer, before the change. The working directory
  // belongs to the whole process, so threads running meanwhile see the change too.
  explicit InDirectory(const std::string& dir) : before_(fs::current_path()) {
    fs::current_path(dir);
  }
  ~InDirectory() { fs::current_path(before_); }

 private:
  fs::path before_;
};

// Replaces every "$D" by the directory.
std::string in(const std::string& dir, std::string text) {
  // Ends only if the directory's own path does not contain the placeholder.
  for (std::size_t at; (at = text.find("$D")) != std::string::npos;) text.replace(at, 2, dir);
  return text;
}

// A run in a temporary directory that holds the configuration, the log
// "router.log" with a symlink "link.log" and a hard link "hard.log" to it,
// the run log "run.log" with an earlier block and a symlink "runlog.link"
// to it, an earlier report "old.txt", "new.link", a symlink to the
// missing "fresh.txt", and "conf.link", a symlink to the configuration. The run's working directory is that directory.
struct CollisionRun {
  // The links have relative targets, which are resolved from the directory that holds the link and
  // not from the working directory.
  CollisionRun() : run(std::vector<std::string>{}), dir(run.dir.path()) {
    writeFile(dir + "/router.log", kLogLine);
    fs::create_symlink("router.log", dir + "/link.log");
    fs::create_hard_link(dir + "/router.log", dir + "/hard.log");
    writeFile(run.runLogPath, kEarlierBlock);
    fs::create_symlink("run.log", dir + "/runlog.link");
    writeFile(dir + "/old.txt", kOldReport);
    fs::create_symlink("fresh.txt", dir + "/new.link");
    fs::create_symlink("loom.conf", dir + "/conf.link");
  }

  // Rewrites the whole configuration, so anything a test adds to it must be appended after this
  // call. The placeholder is expanded in the report names and in the log argument; a name without
  // it stays relative and is resolved from the run's working directory.
  void configure(const std::string& format, const std::string& text, const std::string& html,
                 const std::string& logArg = "$D/router.log") {
    writeFile(dir + "/loom.conf", kConf + "OUTPUT_FORMAT = " + format +
                                      "\nOUTPUT_TEXT_FILENAME = " + in(dir, text) +
                                      "\nOUTPUT_HTML_FILENAME = " + in(dir, html) + "\n");
    run.args = {"-c", dir + "/loom.conf", in(dir, logArg)};
  }

  int start() {
    // Relative report and log names are meant from the run's directory; the old working directory
    // comes back when this returns.
    InDirectory here(dir);
    return run.run();
  }
  int start(const std::string& format, const std::string& text, const std::string& html) {
    configure(format, text, html);
    return start();
  }

  // Everything but the run log, which a run appends to.
  std::map<std::string, std::string> files() const {
    auto entries = snapshot(dir);
    // The symlink to the run log may stay in the map, since a snapshot holds a link's target name
    // and not the bytes behind it.
    entries.erase(run.runLogPath);
    return entries;
  }

  // Must be declared before dir, which is initialized from it.
  InProcessRun run;
  std::string dir;
};

struct Collision {
  const char* what;
  std::string format, text, html, logArg;
  std::string message;  // "$D" stands for the directory
};

// Lets GoogleTest print the case's name; without it the parameter would be shown as raw bytes.
void PrintTo(const Collision& c, std::ostream* os) { *os << c.what; }

class Refused : public ::testing::TestWithParam<Collision> {};

TEST_P(Refused, StopsWithNothingLost) {
  const Collision& c = GetParam();
  CollisionRun r;
  r.configure(c.format, c.text, c.html, c.logArg);
  // Taken after configure, which writes the configuration; taken earlier, the comparison at the
  // end would fail on that file.
  const auto before = r.files();
  const std::string message = in(r.dir, c.message);

  // A refusal ends with 255, and the same message goes to standard error and, as the one line of a
  // new block, to the run log.
  EXPECT_EQ(r.start(), 255);
  EXPECT_EQ(r.run.err.str(), message);
  EXPECT_EQ(r.run.out.str(), "");
  EXPECT_EQ(r.run.runLog(), kEarlierBlock + runLogBlock({message}));
  EXPECT_EQ(r.files(), before) << "a file was created, emptied or changed";
}

// The cases reach one file by different spellings, by symlink and by hard link, so comparing names
// as text would not find them all. Where both reports lead to the missing fresh.txt, the file must
// not be left behind. In HtmlIsTheLogAfterAnExistingText the first report is acceptable by itself,
// yet it must keep its old bytes because the second is refused. TheLogBeforeTheOtherReport fits
// two refusals at once and fixes which is reported: the log comes before the other report.
INSTANTIATE_TEST_SUITE_P(
    Cases, Refused,
    ::testing::Values(
        Collision{"TextIsTheLog", "text", "$D/router.log", "r.html", "$D/router.log",
                  "Error: text report file $D/router.log is the log file being read. Exiting.\n"},
        Collision{"RelativeNameOfTheLog", "text", "router.log", "r.html", "$D/router.log",
                  "Error: text report file router.log is the log file being read. Exiting.\n"},
        Collision{"DotSlashNameOfTheLog", "text", "./router.log", "r.html", "$D/router.log",
                  "Error: text report file ./router.log is the log file being read. Exiting.\n"},
        Collision{"LogGivenRelativeReportAbsolute", "text", "$D/router.log", "r.html",
                  "router.log",
                  "Error: text report file $D/router.log is the log file being read. Exiting.\n"},
        Collision{"SymlinkToTheLog", "html", "r.txt", "$D/link.log", "$D/router.log",
                  "Error: HTML report file $D/link.log is the log file being read. Exiting.\n"},
        Collision{"HardLinkToTheLog", "both", "$D/hard.log", "$D/r.html", "$D/router.log",
                  "Error: text report file $D/hard.log is the log file being read. Exiting.\n"},
        Collision{"HtmlIsTheLogAfterAnExistingText", "both", "$D/old.txt", "./router.log",
                  "$D/router.log",
                  "Error: HTML report file ./router.log is the log file being read. Exiting.\n"},
        Collision{"TextIsTheRunLog", "text", "$D/run.log", "r.html", "$D/router.log",
                  "Error: text report file $D/run.log is the run log. Exiting.\n"},
        Collision{"SymlinkToTheRunLog", "html", "r.txt", "runlog.link", "$D/router.log",
                  "Error: HTML report file runlog.link is the run log. Exiting.\n"},
        Collision{"BothOnAnExistingFile", "both", "$D/old.txt", "$D/old.txt", "$D/router.log",
                  "Error: text report file $D/old.txt and HTML report file $D/old.txt are the "
                  "same file. Exiting.\n"},
        Collision{"BothOnAnExistingFileSpelledTwoWays", "both", "old.txt", "./old.txt",
                  "$D/router.log",
                  "Error: text report file old.txt and HTML report file ./old.txt are the same "
                  "file. Exiting.\n"},
        Collision{"BothOnANewFile", "both", "$D/fresh.txt", "$D/fresh.txt", "$D/router.log",
                  "Error: text report file $D/fresh.txt and HTML report file $D/fresh.txt are "
                  "the same file. Exiting.\n"},
        Collision{"BothOnANewFileSpelledTwoWays", "both", "fresh.txt", "$D/./fresh.txt",
                  "$D/router.log",
                  "Error: text report file fresh.txt and HTML report file $D/./fresh.txt are "
                  "the same file. Exiting.\n"},
        Collision{"DanglingSymlinkToTheOtherReport", "both", "new.link", "fresh.txt",
                  "$D/router.log",
                  "Error: text report file new.link and HTML report file fresh.txt are the "
                  "same file. Exiting.\n"},
        Collision{"TextIsTheConfiguration", "text", "$D/loom.conf", "r.html", "$D/router.log",
                  "Error: text report file $D/loom.conf is the configuration file. Exiting.\n"},
        Collision{"SymlinkToTheConfiguration", "html", "r.txt", "conf.link", "$D/router.log",
                  "Error: HTML report file conf.link is the configuration file. Exiting.\n"},
        Collision{"TheLogBeforeTheOtherReport", "both", "router.log", "router.log",
                  "$D/router.log",
                  "Error: text report file router.log is the log file being read. Exiting.\n"}),
    [](const auto& info) { return info.param.what; });

// The exports join the same check: against the log, the run log and every
// report.
TEST(ExportsRefused, OnTheLogTheRunLogOrAReport) {
  struct Case {
    std::string extra;
    std::string message;
  };
  // Each extra line is added to a configuration whose one active report is $D/r.txt. The last case
  // gives its length, 30, because a string built from the bare literal would end at the NUL byte
  // and the rest of the name would be lost.
  const Case cases[] = {
      {"OUTPUT_JSON_FILENAME = ./router.log\n",
       "Error: JSON export file ./router.log is the log file being read. Exiting.\n"},
      {"OUTPUT_CSV_FILENAME = run.log\n", "Error: CSV export file run.log is the run log. Exiting.\n"},
      {"OUTPUT_JSON_FILENAME = $D/r.txt\n",
       "Error: text report file $D/r.txt and JSON export file $D/r.txt are the same file. "
       "Exiting.\n"},
      {"OUTPUT_JSON_FILENAME = a.json\nOUTPUT_CSV_FILENAME = ./a.json\n",
       "Error: JSON export file a.json and CSV export file ./a.json are the same file. "
       "Exiting.\n"},
      {"OUTPUT_JSON_FILENAME = loom.conf\n",
       "Error: JSON export file loom.conf is the configuration file. Exiting.\n"},
      // open(2) would stop at the NUL and write "a".
      {std::string("OUTPUT_CSV_FILENAME = a\0b.csv\n", 30),
       "Error: the CSV export name set by OUTPUT_CSV_FILENAME holds a NUL byte. Exiting.\n"},
  };
  for (const Case& c : cases) {
    CollisionRun r;
    r.configure("text", "$D/r.txt", "r.html");
    // Appended after configure, which would otherwise overwrite it. Reading and writing go through
    // std::string, so the NUL byte reaches the file.
    writeFile(r.dir + "/loom.conf", readFile(r.dir + "/loom.conf") + in(r.dir, c.extra));
    const auto before = r.files();
    const std::string message = in(r.dir, c.message);
    EXPECT_EQ(r.start(), 255) << message;
    EXPECT_EQ(r.run.err.str(), message);
    EXPECT_EQ(r.run.runLog(), kEarlierBlock + runLogBlock({message}));
    EXPECT_EQ(r.files(), before) << message;
  }
}

TEST(NotRefused, OrdinaryRunWritesBothReports) {
  CollisionRun r;
  ASSERT_EQ(r.start("both", "$D/r.txt", "r.html"), 0) << r.run.err.str();
  EXPECT_EQ(r.run.err.str(), "");
  EXPECT_EQ(readFile(r.dir + "/router.log"), kLogLine);
  // The first 56 characters end just before the creation date, which changes from run to run.
  EXPECT_EQ(readFile(r.dir + "/r.txt").substr(0, 56),
            "\n LOOMtabulator traffic analysis for system gw1 created ");
  const std::string html = readFile(r.dir + "/r.html");
  EXPECT_EQ(html.substr(html.size() - 16), kHtmlTrailer);
  EXPECT_EQ(r.run.runLog().substr(0, kEarlierBlock.size()), kEarlierBlock);
  EXPECT_NE(r.run.runLog().find("All traffic reports generated with\n"), std::string::npos);
}

// Standard output may be named twice: the text report comes first and the HTML report after it, so
// the start of one and the end of the other are found in a single stream.
TEST(NotRefused, BothReportsOnStandardOutput) {
  CollisionRun r;
  ASSERT_EQ(r.start("both", "-", "-"), 0) << r.run.err.str();
  const std::string& out = r.run.out.str();
  EXPECT_EQ(out.substr(0, 56), "\n LOOMtabulator traffic analysis for system gw1 created ");
  EXPECT_EQ(out.substr(out.size() - 16), kHtmlTrailer);
}

// The HTML name is the log itself, but with the text format that report is not written, so its
// name is neither refused nor opened.
TEST(NotRefused, OnlyTheReportsOfTheFormatAreChecked) {
  CollisionRun r;
  ASSERT_EQ(r.start("text", "r.txt", "router.log"), 0) << r.run.err.str();
  EXPECT_EQ(readFile(r.dir + "/router.log"), kLogLine);
  EXPECT_NE(readFile(r.dir + "/r.txt"), "");
}

TEST(NotRefused, AnEarlierReportIsRewritten) {
  CollisionRun r;
  ASSERT_EQ(r.start("text", "old.txt", "r.html"), 0) << r.run.err.str();
  // The old report starts with other characters, so these two show that its beginning was
  // replaced.
  EXPECT_EQ(readFile(r.dir + "/old.txt").substr(0, 2), "\n ");
}

// Both names lead to one device, yet two reports may share it; the refusal of a shared file does
// not apply here.
TEST(NotRefused, BothReportsIntoTheNullDevice) {
  CollisionRun r;
  EXPECT_EQ(r.start("both", "/dev/null", "/dev/null"), 0) << r.run.err.str();
}

// The faults of opening and writing a report keep their messages, also
// when both reports name the same place.
struct OpenFault {
  const char* what;
  std::string text, html;
  // The run's exit status, which for these faults is the errno of the failed open or write.
  int status;
  std::string message, runLogLine;
};

void PrintTo(const OpenFault& c, std::ostream* os) { *os << c.what; }

class FaultsAsBefore : public ::testing::TestWithParam<OpenFault> {};

TEST_P(FaultsAsBefore, KeepTheirMessages) {
  const OpenFault& c = GetParam();
  CollisionRun r;
  EXPECT_EQ(r.start("both", c.text, c.html), c.status);
  EXPECT_EQ(r.run.err.str(), c.message);
  // The fault's line must stand directly before the end line, so nothing else may be logged
  // between the two.
  EXPECT_NE(r.run.runLog().find(c.runLogLine + "LOOMtabulator has ended"), std::string::npos)
      << r.run.runLog();
}

// Three of the four cases name one place for both reports and still expect the fault of the first
// report, not the refusal for a shared file. Opening /dev/full succeeds and the write fails with
// ENOSPC, so that case gets as far as writing. A path below router.log gives ENOTDIR because the
// log is a regular file.
INSTANTIATE_TEST_SUITE_P(
    Cases, FaultsAsBefore,
    ::testing::Values(
        OpenFault{"MissingDirectory", "$D/missing/r", "$D/missing/r", ENOENT, kTextOpenMessage,
                  kTextOpenLog},
        OpenFault{"MissingDirectoryForTheHtmlReport", "r.txt", "missing/r", ENOENT,
                  kHtmlOpenMessage, kHtmlOpenLog},
        OpenFault{"FullDisk", "/dev/full", "/dev/full", ENOSPC, kTextWriteMessage,
                  kTextWriteLog},
        OpenFault{"LogAsADirectory", "$D/router.log/r", "$D/router.log/r", ENOTDIR, kTextOpenMessage,
                  kTextOpenLog}),
    [](const auto& info) { return info.param.what; });

// Every output is opened before any is emptied: one that cannot be opened
// leaves the earlier reports as they were and creates nothing.
TEST(OpenFailure, LeavesEveryOtherOutputAsItWas) {
  struct Case {
    const char* what;
    std::string text, html;
  };
  // In both cases the text report can be opened and the HTML report cannot. The first case shows
  // that old.txt keeps its bytes, the second that no r.txt is left behind.
  const Case cases[] = {
      {"an earlier report", "old.txt", "missing/r.html"},
      {"a new report", "r.txt", "missing/r.html"},
  };
  for (const Case& c : cases) {
    CollisionRun r;
    r.configure("both", c.text, c.html);
    const auto before = r.files();
    EXPECT_EQ(r.start(), ENOENT) << c.what;
    EXPECT_EQ(r.run.err.str(), kHtmlOpenMessage) << c.what;
    EXPECT_EQ(r.files(), before) << c.what;
  }
}

// A second run waits for the first to close the file it writes, and gives
// up after its wait.
TEST(Lock, AnotherRunsOutputIsWaitedFor) {
  CollisionRun r;
  r.configure("text", "old.txt", "r.html");
  // flock belongs to the open file description, so this separate open conflicts with the run's
  // lock although both are in one process. It also works on a descriptor opened for reading.
  const int held = ::open((r.dir + "/old.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  // A short wait, so that the run gives up while the lock is still held; the test does not release
  // it until the second part.
  r.run.prepare = [](loom::RunContext& ctx) { ctx.outputLockWait = std::chrono::milliseconds(200); };
  const auto before = r.files();
  const std::string message = "Error: text report file old.txt is locked by another run. Exiting.\n";
  EXPECT_EQ(r.start(), 255);
  EXPECT_EQ(r.run.err.str(), message);
  EXPECT_EQ(r.run.runLog(), kEarlierBlock + runLogBlock({message}));
  EXPECT_EQ(r.files(), before);

  // Let go while the run waits.
  r.run.err.clear();
  // The wait is far longer than the 300 ms after which the thread lets go, so a slow machine does
  // not make the run give up. Closing the descriptor drops the lock, as no other descriptor shares
  // it.
  r.run.prepare = [](loom::RunContext& ctx) { ctx.outputLockWait = std::chrono::seconds(30); };
  std::thread release([held] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::close(held);
  });
  EXPECT_EQ(r.start(), 0) << r.run.err.str();
  release.join();
  EXPECT_EQ(readFile(r.dir + "/old.txt").substr(0, 2), "\n ");
}

// A FIFO is compared like a file: as the log being read it is refused
// instead of waiting for a reader forever; as an output alone it is
// written as before, once a reader comes.
TEST(Fifo, AsTheLogIsRefusedAsAnOutputWorks) {
  CollisionRun r;
  const std::string fifo = r.dir + "/pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The FIFO is both the log argument and the text report.
  r.configure("text", fifo, "r.html", fifo);
  // Needs a thread of its own: opening a FIFO for writing blocks until the run opens it for
  // reading. The close afterwards gives the run its end of input.
  std::thread writer([&fifo] {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    EXPECT_EQ(::write(fd, kLogLine.data(), kLogLine.size()), static_cast<ssize_t>(kLogLine.size()));
    ::close(fd);
  });
  EXPECT_EQ(r.start(), 255);
  writer.join();
  EXPECT_EQ(r.run.err.str(), "Error: text report file " + fifo + " is the log file being read. Exiting.\n");

  r.run.err.clear();
  // The log argument falls back to the ordinary router.log here, so the FIFO is an output alone.
  r.configure("both", "r.txt", fifo);
  std::string page;
  // Opening for reading blocks until the run opens the FIFO for writing, and read returns 0 once
  // the run has closed it. The page may be looked at after the join, when the thread no longer
  // appends to it.
  std::thread reader([&fifo, &page] {
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) page.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
  });
  EXPECT_EQ(r.start(), 0) << r.run.err.str();
  reader.join();
  // Stops the test here if the page is shorter than the trailer, since the subtraction below would
  // wrap round.
  ASSERT_GE(page.size(), 16u);
  EXPECT_EQ(page.substr(page.size() - 16), kHtmlTrailer);
}

// Runs `check` in a child process without the rights of root, so that a
// directory without write permission is one for it. Returns its exit code;
// 77 when it could not run.
int unprivileged(const std::function<int()>& check) {
  // A process that is not root already lacks the right to write there, so no child is needed.
  if (::geteuid() != 0) return check();
  // Output still buffered at the fork would exist in both processes and could be printed twice.
  std::cout.flush();
  const pid_t child = ::fork();
  if (child < 0) return 77;
  if (child == 0) {
    constexpr uid_t kNobody = 65534;
    // The order matters: after setuid the process no longer has the right to change its groups.
    // The child leaves through _exit, so the exit handlers it inherited from the test program do
    // not run in it.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
      ::_exit(77);
    }
    // Stays 77 if the check throws, so that the exception ends here and does not travel up into
    // the child's copy of the test runner.
    int status = 77;
    try {
      status = check();
    } catch (...) {
    }
    ::_exit(status);
  }
  int status = 0;
  // A child ended by a signal has no exit code and counts as a failure.
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return 1;
  return WEXITSTATUS(status);
}

TEST(UnwritablePlace, BothReportsOnOneNewFileKeepTheOpenMessage) {
  // The check may run in a child, whose GoogleTest results the parent does not see, so it reports
  // through its return value: 0 passed, 1 failed, 77 not possible here. The run is set up inside
  // the check so that its directory belongs to the user the child has become.
  const int result = unprivileged([] {
    CollisionRun r;
    const std::string locked = r.dir + "/locked";
    fs::create_directory(locked);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    // Some users can write in spite of the permission bits, and then the open would not fail as
    // the test needs.
    if (::access(locked.c_str(), W_OK) == 0) return 77;
    // Both reports name one new file, but it cannot be created, so the expected result is the text
    // report's open fault with EACCES and not the refusal for a shared file.
    const int status = r.start("both", locked + "/r", locked + "/r");
    const bool ok = status == EACCES && r.run.err.str() == kTextOpenMessage &&
                    r.run.runLog().find(kTextOpenLog) != std::string::npos;
    if (!ok) std::cerr << "status " << status << ", stderr: " << r.run.err.str();
    fs::permissions(locked, fs::perms::owner_all);
    return ok ? 0 : 1;
  });
  if (result == 77) GTEST_SKIP() << "no user without write permission to try with";
  EXPECT_EQ(result, 0);
}

// The unit alone, for what a whole run does not reach.
const std::string kOpenFailed = "could not open\n";

// Every request carries the same open message, so a test that expects it learns that an open
// failed but not which one. The label and the setting's name OUTPUT_X appear in the refusals.
OutputRequest req(std::string_view label, std::string name) {
  return {label, "OUTPUT_X", std::move(name), kOpenFailed, "open failed\n"};
}

// The stop's message, or nothing when every output opened (and then they
// are closed again).
std::optional<std::string> outcome(const std::vector<OutputRequest>& outputs,
                                   const OutputGuards& guards) {
  try {
    // The descriptors belong to the caller. Closing them also drops their locks, which would
    // otherwise stand in the way of a later case that opens the same file. Entries below 0 have
    // nothing to close.
    for (int fd : loom::openOutputFiles(outputs, guards)) {
      if (fd >= 0) ::close(fd);
    }
    return std::nullopt;
  } catch (const loom::FatalStop& stop) {
    return stop.message;
  }
}

TEST(OpenOutputFiles, Cases) {
  TempDir d;
  writeFile(d.file("a.log"), "a\n");
  writeFile(d.file("b.log"), "b\n");
  writeFile(d.file("run.log"), "r\n");
  OutputGuards guards;
  // The guards hold file identities and no names, so a name matches if it leads to the same device
  // and inode.
  guards.logFiles = {idOf(d.file("a.log")), idOf(d.file("b.log"))};
  guards.runLog = idOf(d.file("run.log"));

  struct Case {
    const char* what;
    std::vector<OutputRequest> outputs;
    std::optional<std::string> message;
  };
  // The cases share one directory and run in this order, so a file made by one is still there for
  // the next. In the collision after a failed open, missing/r fails first, yet the message is
  // about a.log: a failed open is reported once all outputs have been compared. For new/ the two
  // equal names are no collision, because neither leads to a file that can be opened.
  const std::vector<Case> cases = {
      {"nothing to open", {}, std::nullopt},
      {"standard output twice", {req("text report", "-"), req("HTML report", "-")}, std::nullopt},
      {"two new files", {req("text report", d.file("r.txt")), req("HTML report", d.file("r.html"))},
       std::nullopt},
      {"the second of two logs",
       {req("text report", d.file("b.log"))},
       "Error: text report file " + d.file("b.log") + " is the log file being read. Exiting.\n"},
      {"a later output is compared with every earlier one",
       {req("text report", d.file("x")), req("HTML report", d.file("y")), req("export", d.file("x"))},
       "Error: text report file " + d.file("x") + " and export file " + d.file("x") +
           " are the same file. Exiting.\n"},
      {"a collision wins over an earlier failed open",
       {req("text report", d.file("missing/r")), req("HTML report", d.file("a.log"))},
       "Error: HTML report file " + d.file("a.log") + " is the log file being read. Exiting.\n"},
      // A name that cannot be opened collides with nothing: it fails to open.
      {"a directory name creates no file",
       {req("text report", d.file("new/")), req("HTML report", d.file("new/"))},
       kOpenFailed},
      {"an empty name creates no file", {req("text report", ""), req("HTML report", "")},
       kOpenFailed},
      {"a directory", {req("text report", d.path()), req("HTML report", d.path())}, kOpenFailed},
      {"a NUL byte in a name",
       {req("text report", d.file("r.txt")), req("CSV export", std::string("a\0b", 3))},
       "Error: the CSV export name set by OUTPUT_X holds a NUL byte. Exiting.\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(c.outputs, guards), c.message) << c.what;
  }
  // With empty guards the very file that is the run log above is accepted as an output.
  EXPECT_EQ(outcome({req("text report", d.file("run.log"))}, {}), std::nullopt)
      << "without a run log";
}

TEST(OpenOutputFiles, SymlinkLoopCollidesWithNothing) {
  TempDir d;
  // The link points to itself, so opening it fails. Two equal names that lead to no file are not
  // the same file, and the outcome is the open message.
  fs::create_symlink("loop", d.file("loop"));
  const std::vector<OutputRequest> outputs{req("text report", d.file("loop")),
                                           req("HTML report", d.file("loop"))};
  EXPECT_EQ(outcome(outputs, {}), kOpenFailed);
}

TEST(OpenOutputFiles, RefusalIsAFatalStopWithoutSystemError) {
  TempDir d;
  writeFile(d.file("a.log"), "a\n");
  OutputGuards guards;
  guards.logFiles = {idOf(d.file("a.log"))};
  try {
    loom::openOutputFiles({req("HTML report", d.file("a.log"))}, guards);
    // Reached if nothing is thrown; without it the test would pass with no check made.
    FAIL() << "no fatal stop";
  } catch (const loom::FatalStop& stop) {
    const std::string text =
        "Error: HTML report file " + d.file("a.log") + " is the log file being read. Exiting.\n";
    EXPECT_EQ(stop.message, text);
    EXPECT_EQ(stop.runLogLine, text);
    // A refusal has no errno behind it. In the whole runs above it ends with 255, while a failed
    // open ends with its errno as the status.
    EXPECT_EQ(stop.systemError, 0);
  }
}

}  // namespace
