// Whole runs on hostile input: whatever the log, the configuration or the
// report paths hold, a run ends with complete reports or a clear error and
// never claims success for a report that was not written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <thread>

#include "support/test_support.h"

namespace {

using loomtest::InProcessRun;
using loomtest::readFile;
using loomtest::writeFile;

const std::string kNoRecordMessage =
    "Sorry, but the logfile doesn't contain any accounting information\n";
const std::string kNoRecordLog =
    "Sorry but your logfile does not contain any accounting information. Exiting.\n";
const std::string kSeparator(79, '-');

// An accounting line of router gw1 between two endpoints.
std::string acctLine(const std::string& src, const std::string& dest,
                     const std::string& bytes1 = "1200", const std::string& bytes2 = "34000",
                     const std::string& head = "Jan") {
  return head + " 15 10:42:07 gw1 ACCT: INET: 15.01.1999 f7 f8 f9 " + src + " f11 " + dest +
         " f13 " + bytes1 + " f15 " + bytes2;
}
const std::string kLine = acctLine("192.168.1.10:1025/3", "10.1.2.3:80/0");  // 35200 bytes

// A whole run in this process with the reports in its temp dir. Every key
// is set, so the run log gets no warnings; `extraConfig` comes last and so
// wins over the keys set here.
struct WholeRun {
  explicit WholeRun(const std::string& extraConfig, const std::string& logText = kLine + "\n")
      : r(std::vector<std::string>{}) {
    conf = r.dir.file("loom.conf");
    log = r.dir.file("router.log");
    txt = r.dir.file("report.txt");
    html = r.dir.file("report.html");
    writeFile(conf,
              "NETS_TO_ACCOUNT = 0.0.0.0/0\nBRICK_NAME = gw1\nOUTPUT_FORMAT = TEXT\n"
              "OUTPUT_LEVEL = COMPACT\nSERVICES_WATERMARK = 0\nRESOLVE_SRC_IP = NO\n"
              "RESOLVE_DEST_IP = NO\nOUTPUT_TEXT_FILENAME = " +
                  txt + "\nOUTPUT_HTML_FILENAME = " + html + "\n" + extraConfig + "\n");
    writeFile(log, logText);
    r.args = {"-c", conf, log};
  }
  int run() { return status = r.run(); }
  const loom::Counters& counters() const { return r.ctx->counters; }
  std::string text() const { return readFile(txt); }
  // The grand total of the service breakdown as the text report shows it.
  std::string total() const {
    const std::string t = text();
    std::size_t at = t.find("TOTAL :");
    if (at == std::string::npos) return "(no total)";
    std::size_t end = t.find(" Bytes", at);
    std::size_t start = t.find_first_not_of(' ', at + 7);
    return t.substr(start, end - start);
  }
  // The run log's lines from the stopping line to the end.
  std::string tail(std::size_t lines) const {
    const std::string l = r.runLog();
    std::size_t pos = l.size();
    for (std::size_t i = 0; i <= lines && pos > 0 && pos != std::string::npos; ++i) {
      pos = l.rfind('\n', pos - 1);
    }
    return pos == std::string::npos ? l : l.substr(pos + 1);
  }

  InProcessRun r;
  std::string conf, log, txt, html;
  int status = -1;
};

void expectCompleteRun(const WholeRun& run) {
  EXPECT_EQ(run.status, 0) << run.r.err.str();
  EXPECT_EQ(run.r.err.str(), "");
  const std::string t = run.text();
  ASSERT_GE(t.size(), 45u);
  EXPECT_EQ(t.substr(t.size() - 45), "End of the LOOMtabulator accounting reports\n\n");
  EXPECT_NE(run.r.runLog().find("LOOMtabulator has finished accounting"), std::string::npos);
}

void expectNoRecordStop(const WholeRun& run, const std::string& before = "") {
  EXPECT_EQ(run.r.err.str(), before + kNoRecordMessage);
  EXPECT_EQ(run.tail(3), kNoRecordLog + "LOOMtabulator has ended the accounting-process at " +
                             loomtest::kFakeDate + "\n" + kSeparator + "\n");
  EXPECT_FALSE(loomtest::fileExists(run.txt)) << "no report for a run without records";
}

// Random bytes without "\n" and ":", so no line holds a marker by chance.
std::string garbage(std::mt19937& rng, std::size_t n) {
  std::string s(n, '\0');
  for (char& c : s) {
    c = static_cast<char>(rng() & 0xff);
    if (c == '\n' || c == ':') c = '\x01';
  }
  return s;
}

// ---------------------------------------------------------------------------
// Log contents

struct LogCase {
  const char* name;
  std::function<std::string()> log;
  bool completes;
  std::uint64_t analyzed;
  const char* total;  // the report's grand total; nullptr: not checked
};

class LogContent : public testing::TestWithParam<LogCase> {};

TEST_P(LogContent, EndsWithReportOrNoRecordStop) {
  const LogCase& c = GetParam();
  WholeRun run("NETS_TO_ACCOUNT = 0.0.0.0/0\nBRICK_NAME =", c.log());
  run.run();
  EXPECT_EQ(run.counters().anzahlacctzeilen, c.analyzed);
  if (c.completes) {
    expectCompleteRun(run);
    if (c.total) {
      EXPECT_EQ(run.total(), c.total);
    }
  } else {
    EXPECT_EQ(run.status, 255);
    expectNoRecordStop(run);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Robustness, LogContent,
    testing::Values(
        LogCase{"EmptyFile", [] { return std::string(); }, false, 0, nullptr},
        LogCase{"BinaryGarbage",
                [] {
                  std::mt19937 rng(1);
                  return garbage(rng, 1 << 20);
                },
                false, 0, nullptr},
        // Every second line of garbage holds the marker: each is an
        // accounting line with garbage fields, read as texts and zeros.
        LogCase{"GarbageAroundMarkers",
                [] {
                  std::mt19937 rng(2);
                  std::string log;
                  for (int i = 0; i < 200; ++i) {
                    log += garbage(rng, rng() % 300);
                    if (i % 2 == 0) log += "ACCT: INET:" + garbage(rng, rng() % 300);
                    log += "\n";
                  }
                  return log;
                },
                true, 100, nullptr},
        // NUL is an ordinary byte: it ends no line, no field and no number
        // early, and a marker broken by it is no marker.
        LogCase{"NulBytes",
                [] {
                  using namespace std::string_literals;
                  return "\0\0\0\n"s + acctLine("192.168.1.10:1025/3", "10.1.2.3:80/0",
                                               "1200\0" "99"s, "34000", "J\0n"s) +
                         "\n" + "Jan 15 gw1 ACCT:\0INET: x\n"s + kLine + "\0\n"s;
                },
                true, 2, "70.400"},
        // Lines without "\n" at all, the last one the accounting line.
        LogCase{"CarriageReturnsOnly",
                [] { return "junk\rjunk\r" + kLine; }, true, 1, "35.200"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Numbers beyond every range in byte fields and addresses

struct NumberCase {
  const char* name;
  std::string src, bytes1, bytes2;
  const char* total;
};

class HugeNumbers : public testing::TestWithParam<NumberCase> {};

TEST_P(HugeNumbers, AreSummedAndPrintedWithoutFault) {
  const NumberCase& c = GetParam();
  WholeRun run("NETS_TO_ACCOUNT = 0.1.2.0/24, 192.168.1.0/24\nOUTPUT_FORMAT = BOTH\n"
          "OUTPUT_LEVEL = LONG",
          acctLine(c.src, "10.1.2.3:80/0", c.bytes1, c.bytes2) + "\n");
  run.run();
  expectCompleteRun(run);
  EXPECT_EQ(run.total(), c.total);
  EXPECT_EQ(run.counters().matchedacctzeilen, 1u);
  const std::string address = c.src.substr(0, c.src.find(':'));
  EXPECT_NE(run.text().find(address.substr(0, 29)), std::string::npos)
      << "the source is listed as written";
  const std::string h = readFile(run.html);
  EXPECT_EQ(h.substr(h.size() - 16), "</BODY>\n</HTML>\n");
}

const std::string k40 = "1234567890123456789012345678901234567890";

INSTANTIATE_TEST_SUITE_P(
    Robustness, HugeNumbers,
    testing::Values(
        NumberCase{"InfiniteByteCount", "192.168.1.10:1025/3", "1e999", "7", "inf"},
        NumberCase{"FortyDigitByteCount", "192.168.1.10:1025/3", k40, "0",
                   "1.23.456.789.012.346e+39"},
        // inf + -inf is not a number; the report says so instead of failing.
        NumberCase{"OppositeInfinities", "192.168.1.10:1025/3", "1e999", "-1e999", "-nan"},
        NumberCase{"NegativeByteCount", "192.168.1.10:1025/3", "-1200", "-34000", "-35.200"},
        // A 40-digit piece is a multiple of 256 as a double: 0.1.2.3.
        NumberCase{"FortyDigitAddressPiece", k40 + ".1.2.3:1025/3", "1200", "34000",
                   "35.200"},
        // A piece beyond every number counts as 0, as one without a number.
        NumberCase{"InfiniteAddressPiece", "1e999.1.2.3:1025/3", "1200", "34000", "35.200"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Log files that are no plain readable files

TEST(LogFile, SingleLineOfTwoHundredMegabytes) {
  WholeRun run("");
  {
    // The first field is 200 MB long; the marker and every read field
    // follow it, and a normal line follows the giant one.
    const int fd = ::open(run.log.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    const std::string chunk(1 << 20, 'x');
    for (int i = 0; i < 200; ++i) {
      ASSERT_EQ(::write(fd, chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
    }
    const std::string rest = acctLine("192.168.1.10:1025/3", "10.1.2.3:80/0", "1200", "34000",
                                      "") + "\n" + kLine + "\n";
    ASSERT_EQ(::write(fd, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
    ::close(fd);
  }
  run.run();
  expectCompleteRun(run);
  EXPECT_EQ(run.counters().anzahlacctzeilen, 2u);
  EXPECT_EQ(run.total(), "70.400");
}

TEST(LogFile, FifoIsReadUntilItsWriterCloses) {
  WholeRun run("");
  ::unlink(run.log.c_str());
  ASSERT_EQ(::mkfifo(run.log.c_str(), 0600), 0);
  std::thread writer([&] {
    const int fd = ::open(run.log.c_str(), O_WRONLY);
    if (fd < 0) return;
    const std::string lines = kLine + "\n" + kLine + "\n";
    for (char c : lines) (void)!::write(fd, &c, 1);  // in pieces, as a pipe delivers them
    ::close(fd);
  });
  run.run();
  writer.join();
  expectCompleteRun(run);
  EXPECT_EQ(run.total(), "70.400");
}

// Drops, for the calling thread only, the capabilities that let root read
// any file, so that permission bits count again.
bool dropReadOverride() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
    data[cap / 32].effective &= ~(1u << (cap % 32));
  }
  return ::syscall(SYS_capset, &header, data) == 0;
}

TEST(LogFile, UnreadableFileIsNamedThenNoRecordStop) {
  WholeRun run("");
  ASSERT_EQ(::chmod(run.log.c_str(), 0), 0);
  bool readable = true;
  std::thread t([&] {
    if (!dropReadOverride()) return;
    const int probe = ::open(run.log.c_str(), O_RDONLY);
    readable = probe >= 0;
    if (probe >= 0) {
      ::close(probe);
      return;
    }
    run.run();
  });
  t.join();
  if (readable) GTEST_SKIP() << "this process can read a file of mode 000";
  EXPECT_EQ(run.status, EACCES);
  expectNoRecordStop(run, "Can't open " + run.log + ": Permission denied\n");
}

// ---------------------------------------------------------------------------
// Configuration

TEST(Config, TenMegabytesWithLastValuesWinning) {
  std::string config = "NETS_TO_ACCOUNT = junk\nOUTPUT_FORMAT = nonsense\n";
  config += "# " + std::string(5 << 20, 'c') + "\n";
  for (int i = 0; config.size() < (10u << 20); ++i) {
    config += "UNKNOWN_KEY_" + std::to_string(i) + " = 10.0.0.0/8, 172.16.0.0/12\n";
  }
  // A drop list of thousands of entries, parsed for every record.
  config += "NETS_TO_DROP = ";
  for (int i = 0; i < 5000; ++i) config += "203.0." + std::to_string(i % 256) + ".0/24,";
  config += "\nNETS_TO_ACCOUNT = 192.168.1.0/24\nOUTPUT_FORMAT = text";
  WholeRun run(config);
  run.run();
  expectCompleteRun(run);
  EXPECT_EQ(run.total(), "35.200");
  EXPECT_EQ(run.r.runLog().find("Warning"), std::string::npos) << run.r.runLog();
}

// ---------------------------------------------------------------------------
// Report files that cannot be written

struct ReportCase {
  const char* name;
  const char* format;
  std::function<std::string(const WholeRun&)> textPath, htmlPath;
  int status;
  const char* message;
  const char* runLogLine;
};

const char* kOpenText = "Couldn't open text-output-file for writing. Not enough rights? Exiting...\n";
const char* kOpenTextLog = "Could not open txt-output file for writing. Not enough rights? Exiting.\n";
const char* kOpenHtml = "Couldn't open html-output-file for writing. Not enough rights? Exiting...\n";
const char* kOpenHtmlLog = "Could not open html-output file for writing. Not enough rights? Exiting.\n";
const char* kWriteText = "Couldn't write text-output-file completely. Disk full? Exiting...\n";
const char* kWriteTextLog = "Could not write txt-output file completely. Exiting.\n";
const char* kWriteHtml = "Couldn't write html-output-file completely. Disk full? Exiting...\n";
const char* kWriteHtmlLog = "Could not write html-output file completely. Exiting.\n";

std::string own(const WholeRun& r, const char* name) { return r.r.dir.file(name); }

class UnwritableReport : public testing::TestWithParam<ReportCase> {};

TEST_P(UnwritableReport, StopsWithItsMessagesAndNoSummary) {
  const ReportCase& c = GetParam();
  WholeRun run("");
  ASSERT_EQ(::mkdir(own(run, "dir").c_str(), 0700), 0);
  writeFile(run.conf, readFile(run.conf) + "OUTPUT_FORMAT = " + c.format +
                          "\nOUTPUT_LEVEL = LONG\nOUTPUT_TEXT_FILENAME = " + c.textPath(run) +
                          "\nOUTPUT_HTML_FILENAME = " + c.htmlPath(run) + "\n");
  EXPECT_EQ(run.run(), c.status);
  EXPECT_EQ(run.r.err.str(), c.message);
  EXPECT_EQ(run.tail(3), std::string(c.runLogLine) +
                             "LOOMtabulator has ended the accounting-process at " +
                             loomtest::kFakeDate + "\n" + kSeparator + "\n");
  EXPECT_EQ(run.r.runLog().find("accounting records analyzed"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Robustness, UnwritableReport,
    testing::Values(
        ReportCase{"TextIsADirectory", "TEXT", [](const WholeRun& r) { return own(r, "dir"); },
                   [](const WholeRun& r) { return own(r, "r.html"); }, EISDIR, kOpenText,
                   kOpenTextLog},
        ReportCase{"HtmlIsADirectory", "HTML", [](const WholeRun& r) { return own(r, "r.txt"); },
                   [](const WholeRun& r) { return own(r, "dir") + "/"; }, EISDIR, kOpenHtml,
                   kOpenHtmlLog},
        ReportCase{"TextInMissingDirectory", "BOTH",
                   [](const WholeRun& r) { return own(r, "missing/r.txt"); },
                   [](const WholeRun& r) { return own(r, "r.html"); }, ENOENT, kOpenText,
                   kOpenTextLog},
        ReportCase{"TextOnFullDisk", "TEXT", [](const WholeRun&) { return "/dev/full"; },
                   [](const WholeRun& r) { return own(r, "r.html"); }, ENOSPC, kWriteText,
                   kWriteTextLog},
        ReportCase{"HtmlOnFullDisk", "BOTH", [](const WholeRun& r) { return own(r, "r.txt"); },
                   [](const WholeRun&) { return "/dev/full"; }, ENOSPC, kWriteHtml,
                   kWriteHtmlLog},
        // Both fail: the text report is named, as it is closed first.
        ReportCase{"BothOnFullDisk", "BOTH", [](const WholeRun&) { return "/dev/full"; },
                   [](const WholeRun&) { return "/dev/full"; }, ENOSPC, kWriteText,
                   kWriteTextLog}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Runs at the same time

TEST(ConcurrentRuns, ShareOneRunLogByWholeLines) {
  constexpr int kRuns = 24;
  loomtest::TempDir shared;
  const std::string runLog = shared.file("shared.log");
  std::vector<std::unique_ptr<WholeRun>> runs;
  for (int i = 0; i < kRuns; ++i) {
    // Odd runs find no record. Even run i reads i + 1 lines, so its
    // summary line names it; its date names its start and end lines.
    std::string log;
    for (int n = 0; n <= i; ++n) log += (i % 2 ? "no accounting here\n" : kLine + "\n");
    runs.push_back(std::make_unique<WholeRun>("", log));
    runs.back()->r.runLogPath = runLog;
    runs.back()->r.dates = {"start " + std::to_string(i), "end " + std::to_string(i)};
  }
  std::vector<std::thread> threads;
  for (auto& r : runs) threads.emplace_back([&r] { r->run(); });
  for (auto& t : threads) t.join();

  std::vector<std::string> lines;
  const std::string content = readFile(runLog);
  ASSERT_FALSE(content.empty());
  ASSERT_EQ(content.back(), '\n');
  for (std::size_t start = 0, nl; (nl = content.find('\n', start)) != std::string::npos;
       start = nl + 1) {
    lines.push_back(content.substr(start, nl - start));
  }
  const std::regex known(
      "LOOMtabulator is starting the accounting-process at start [0-9]+|"
      "LOOMtabulator has ended the accounting-process at end [0-9]+|-{79}|"
      "[0-9]+ accounting records analyzed|[0-9]+ records matched date and filters|"
      "All traffic reports generated with|output-format TEXT in COMPACT output-level\\.|"
      "LOOMtabulator has finished accounting and took 0\\.00 sec\\. CPU-time\\.|" +
      kNoRecordLog.substr(0, kNoRecordLog.size() - 1));
  std::map<std::string, int> seen;
  std::map<std::string, std::size_t> firstAt;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(std::regex_match(lines[i], known)) << "torn or unknown line: " << lines[i];
    ++seen[lines[i]];
    firstAt.emplace(lines[i], i);
  }
  for (int i = 0; i < kRuns; ++i) {
    SCOPED_TRACE("run " + std::to_string(i));
    const std::string start = "LOOMtabulator is starting the accounting-process at start " +
                              std::to_string(i);
    const std::string end = "LOOMtabulator has ended the accounting-process at end " +
                            std::to_string(i);
    EXPECT_EQ(runs[i]->status, i % 2 ? 255 : 0);
    ASSERT_EQ(seen[start], 1);
    ASSERT_EQ(seen[end], 1);
    EXPECT_LT(firstAt[start], firstAt[end]);
    if (i % 2 == 0) {
      const std::string analyzed = std::to_string(i + 1) + " accounting records analyzed";
      ASSERT_EQ(seen[analyzed], 1);
      EXPECT_LT(firstAt[start], firstAt[analyzed]);
      EXPECT_LT(firstAt[analyzed], firstAt[end]);
    }
  }
  EXPECT_EQ(seen[std::string(79, '-')], kRuns);
  EXPECT_EQ(seen[kNoRecordLog.substr(0, kNoRecordLog.size() - 1)], kRuns / 2);
  EXPECT_EQ(seen["All traffic reports generated with"], kRuns / 2);
}

}  // namespace
