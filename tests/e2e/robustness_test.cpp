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

using loomtest::acctLine;
using loomtest::ConfiguredRun;
using loomtest::kNoRecordLog;
using loomtest::readFile;
using loomtest::writeFile;

const std::string kLine = loomtest::kExampleLine;  // 35200 bytes

// Every key set, so the run log gets no warnings; what a test adds comes
// later and so wins.
std::string everyKey(const std::string& extraConfig) {
  return "NETS_TO_ACCOUNT = 0.0.0.0/0\nBRICK_NAME = gw1\nOUTPUT_FORMAT = TEXT\n"
         "OUTPUT_LEVEL = COMPACT\nSERVICES_WATERMARK = 0\nRESOLVE_SRC_IP = NO\n"
         "RESOLVE_DEST_IP = NO\n" +
         extraConfig;
}

// The grand total of the service breakdown as the text report shows it.
std::string total(const ConfiguredRun& run) {
  const std::string t = run.text();
  std::size_t at = t.find("TOTAL :");
  if (at == std::string::npos) return "(no total)";
  std::size_t end = t.find(" Bytes", at);
  std::size_t start = t.find_first_not_of(' ', at + 7);
  return t.substr(start, end - start);
}

void expectCompleteRun(const ConfiguredRun& run) {
  EXPECT_EQ(run.status, 0) << run.r.err.str();
  EXPECT_EQ(run.r.err.str(), "");
  const std::string t = run.text();
  ASSERT_GE(t.size(), loomtest::kTextTrailer.size());
  EXPECT_EQ(t.substr(t.size() - loomtest::kTextTrailer.size()), loomtest::kTextTrailer);
  EXPECT_NE(run.r.runLog().find(loomtest::kFinishedPrefix), std::string::npos);
}

// The stop of a run that found no record: its messages and no report.
void expectNoRecordStop(const ConfiguredRun& run, const std::string& before = "") {
  EXPECT_EQ(run.r.err.str(), before + loomtest::kNoRecordMessage);
  EXPECT_EQ(loomtest::runLogTail(run.r.runLog(), 3),
            kNoRecordLog + loomtest::kEndLinePrefix + loomtest::kFakeDate + "\n" +
                loomtest::kSeparatorLine);
  EXPECT_FALSE(loomtest::fileExists(run.textReport)) << "no report for a run without records";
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
  ConfiguredRun run(everyKey("NETS_TO_ACCOUNT = 0.0.0.0/0\nBRICK_NAME ="), c.log());
  run.run();
  EXPECT_EQ(run.counters().anzahlacctzeilen, c.analyzed);
  if (c.completes) {
    expectCompleteRun(run);
    if (c.total) {
      EXPECT_EQ(total(run), c.total);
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
                                               "1200\0" "99"s, "34000", "gw1", "15.01.1999",
                                               "J\0n 15 10:42:07"s) +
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
  ConfiguredRun run(everyKey("NETS_TO_ACCOUNT = 0.1.2.0/24, 192.168.1.0/24\n"
                             "OUTPUT_FORMAT = BOTH\nOUTPUT_LEVEL = LONG"),
                    acctLine(c.src, "10.1.2.3:80/0", c.bytes1, c.bytes2) + "\n");
  run.run();
  expectCompleteRun(run);
  EXPECT_EQ(total(run), c.total);
  EXPECT_EQ(run.counters().matchedacctzeilen, 1u);
  const std::string address = c.src.substr(0, c.src.find(':'));
  EXPECT_NE(run.text().find(address.substr(0, 29)), std::string::npos)
      << "the source is listed as written";
  const std::string h = run.html();
  EXPECT_EQ(h.substr(h.size() - loomtest::kHtmlTrailer.size()), loomtest::kHtmlTrailer);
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

struct LogFileCase {
  const char* name;
  // Puts the log in place of the written one; a writer it starts is joined
  // after the run.
  std::function<void(const std::string& log, std::thread& writer)> make;
  bool withoutReadOverride;  // the run's thread drops root's right to read any file
  int status;
  // A run that stops: the error text in the notice "Can't open LOG: ..."
  // before the stop, nullptr when there is none.
  const char* openError;
  // A run that completes: the lines read (each one matches), the grand
  // total in the text report and in the table.
  std::uint64_t lines;
  const char* total;
  double sum;
};

class LogFile : public testing::TestWithParam<LogFileCase> {};

TEST_P(LogFile, IsReadToTheEndOrNamedThenNoRecordStop) {
  const LogFileCase& c = GetParam();
  ConfiguredRun run(everyKey("NETS_TO_ACCOUNT = 192.168.1.0/24\nOUTPUT_LEVEL = LONG"), kLine,
                    {"-d", "15.01.1999"});
  std::thread writer;
  c.make(run.logPath, writer);
  if (HasFatalFailure()) return;
  bool readable = false;  // a log of mode 000, by the run's thread
  if (c.withoutReadOverride) {
    readable = true;
    std::thread t([&] {
      if (!dropReadOverride()) return;
      const int probe = ::open(run.logPath.c_str(), O_RDONLY);
      readable = probe >= 0;
      if (probe >= 0) {
        ::close(probe);
        return;
      }
      run.run();
    });
    t.join();
  } else {
    run.run();
  }
  if (writer.joinable()) writer.join();
  if (readable) GTEST_SKIP() << "this process can read a file of mode 000";

  EXPECT_EQ(run.status, c.status);
  if (c.status == 0) {
    expectCompleteRun(run);
    EXPECT_EQ(run.counters().anzahlacctzeilen, c.lines);
    EXPECT_EQ(run.counters().matchedacctzeilen, c.lines);
    EXPECT_EQ(total(run), c.total);
    EXPECT_EQ(run.tables().accS.get("SUMME", "GESAMT"), c.sum);
  } else {
    const std::string notice =
        c.openError ? "Can't open " + run.logPath + ": " + c.openError + "\n" : "";
    expectNoRecordStop(run, notice);
  }
}

// The example line, then one line of 250 MB: its first field is 200 MB
// long, the marker and the date follow it, then 50 MB in a field that is
// not read; then the example line again, without "\n".
void writeHugeLine(const std::string& log, std::thread&) {
  std::FILE* f = std::fopen(log.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  const std::string chunkP(1 << 20, 'p'), chunkQ(1 << 20, 'q');
  const std::string middle = " 15 10:42:07 gw1 ACCT: INET: 15.01.1999 ";
  const std::string tail = " f8 f9 192.168.1.10:1025/3 f11 10.1.2.3:80/0 f13 1 f15 2\n";
  std::fputs((kLine + "\n").c_str(), f);
  for (int i = 0; i < 200; ++i) std::fwrite(chunkP.data(), 1, chunkP.size(), f);
  std::fputs(middle.c_str(), f);
  for (int i = 0; i < 50; ++i) std::fwrite(chunkQ.data(), 1, chunkQ.size(), f);
  std::fputs(tail.c_str(), f);
  std::fputs(kLine.c_str(), f);
  ASSERT_EQ(std::fclose(f), 0);
}

// A FIFO whose writer sends three lines, the first whole, the others byte
// by byte as a pipe may deliver them, and then closes it.
void startFifoWriter(const std::string& log, std::thread& writer) {
  ::unlink(log.c_str());
  ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
  writer = std::thread([log] {
    const int fd = ::open(log.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const std::string first = kLine + "\n";
    EXPECT_EQ(::write(fd, first.data(), first.size()), static_cast<ssize_t>(first.size()));
    for (char c : kLine + "\n" + kLine + "\n") EXPECT_EQ(::write(fd, &c, 1), 1);
    ::close(fd);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Robustness, LogFile,
    testing::Values(
        LogFileCase{"HugeLine", writeHugeLine, false, 0, nullptr, 3, "70.403", 70403},
        LogFileCase{"FifoReadUntilItsWriterCloses", startFifoWriter, false, 0, nullptr, 3,
                    "105.600", 105600},
        LogFileCase{"Missing",
                    [](const std::string& log, std::thread&) { ::unlink(log.c_str()); }, false,
                    ENOENT, "No such file or directory", 0, nullptr, 0},
        LogFileCase{"Unreadable",
                    [](const std::string& log, std::thread&) {
                      ASSERT_EQ(::chmod(log.c_str(), 0), 0);
                    },
                    true, EACCES, "Permission denied", 0, nullptr, 0},
        // A directory reads as empty, without a notice.
        LogFileCase{"Directory",
                    [](const std::string& log, std::thread&) {
                      ::unlink(log.c_str());
                      ASSERT_EQ(::mkdir(log.c_str(), 0700), 0);
                    },
                    false, EISDIR, nullptr, 0, nullptr, 0}),
    [](const auto& info) { return std::string(info.param.name); });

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
  ConfiguredRun run(everyKey(config), kLine + "\n");
  run.run();
  expectCompleteRun(run);
  EXPECT_EQ(total(run), "35.200");
  EXPECT_EQ(run.r.runLog().find("Warning"), std::string::npos) << run.r.runLog();
}

// ---------------------------------------------------------------------------
// Report files that cannot be written

using Dir = loomtest::TempDir;

struct ReportCase {
  const char* name;
  const char* format;
  std::function<std::string(const Dir&)> textPath, htmlPath;  // in the run's directory
  int status;
  std::string message;
  std::string runLogLine;
};

using loomtest::kHtmlOpenLog;
using loomtest::kHtmlOpenMessage;
using loomtest::kHtmlWriteLog;
using loomtest::kHtmlWriteMessage;
using loomtest::kTextOpenLog;
using loomtest::kTextOpenMessage;
using loomtest::kTextWriteLog;
using loomtest::kTextWriteMessage;

class UnwritableReport : public testing::TestWithParam<ReportCase> {};

TEST_P(UnwritableReport, StopsWithItsMessagesAndNoSummary) {
  const ReportCase& c = GetParam();
  ConfiguredRun run(everyKey(""), kLine + "\n");
  ASSERT_EQ(::mkdir(run.r.dir.file("dir").c_str(), 0700), 0);
  writeFile(run.configPath, readFile(run.configPath) + "OUTPUT_FORMAT = " + c.format +
                                "\nOUTPUT_LEVEL = LONG\nOUTPUT_TEXT_FILENAME = " +
                                c.textPath(run.r.dir) + "\nOUTPUT_HTML_FILENAME = " +
                                c.htmlPath(run.r.dir) + "\n");
  EXPECT_EQ(run.run(), c.status);
  EXPECT_EQ(run.r.err.str(), c.message);
  EXPECT_EQ(loomtest::runLogTail(run.r.runLog(), 3),
            c.runLogLine + loomtest::kEndLinePrefix + loomtest::kFakeDate + "\n" +
                loomtest::kSeparatorLine);
  EXPECT_EQ(run.r.runLog().find("accounting records analyzed"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Robustness, UnwritableReport,
    testing::Values(
        ReportCase{"TextIsADirectory", "TEXT", [](const Dir& d) { return d.file("dir"); },
                   [](const Dir& d) { return d.file("r.html"); }, EISDIR, kTextOpenMessage,
                   kTextOpenLog},
        ReportCase{"HtmlIsADirectory", "HTML", [](const Dir& d) { return d.file("r.txt"); },
                   [](const Dir& d) { return d.file("dir") + "/"; }, EISDIR, kHtmlOpenMessage,
                   kHtmlOpenLog},
        ReportCase{"TextInMissingDirectory", "BOTH",
                   [](const Dir& d) { return d.file("missing/r.txt"); },
                   [](const Dir& d) { return d.file("r.html"); }, ENOENT, kTextOpenMessage,
                   kTextOpenLog},
        ReportCase{"TextOnFullDisk", "TEXT", [](const Dir&) { return "/dev/full"; },
                   [](const Dir& d) { return d.file("r.html"); }, ENOSPC, kTextWriteMessage,
                   kTextWriteLog},
        ReportCase{"HtmlOnFullDisk", "BOTH", [](const Dir& d) { return d.file("r.txt"); },
                   [](const Dir&) { return "/dev/full"; }, ENOSPC, kHtmlWriteMessage,
                   kHtmlWriteLog},
        // Both fail: the text report is named, as it is closed first.
        ReportCase{"BothOnFullDisk", "BOTH", [](const Dir&) { return "/dev/full"; },
                   [](const Dir&) { return "/dev/full"; }, ENOSPC, kTextWriteMessage,
                   kTextWriteLog}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Runs at the same time

TEST(ConcurrentRuns, ShareOneRunLogByWholeLines) {
  constexpr int kRuns = 24;
  loomtest::TempDir shared;
  const std::string runLog = shared.file("shared.log");
  std::vector<std::unique_ptr<ConfiguredRun>> runs;
  for (int i = 0; i < kRuns; ++i) {
    // Odd runs find no record. Even run i reads i + 1 lines, so its
    // summary line names it; its date names its start and end lines.
    std::string log;
    for (int n = 0; n <= i; ++n) log += (i % 2 ? "no accounting here\n" : kLine + "\n");
    runs.push_back(std::make_unique<ConfiguredRun>(everyKey(""), log));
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
