// Whole runs of the program kept as folders under tests/cases: each holds
// the arguments, the input files and the expected exit status, standard
// output, standard error and files (tests/cases/README.md). The program
// runs as a child process in a fresh directory; every result is compared
// byte for byte. With LOOM_REGENERATE_CASES=1 the expectations are
// rewritten from the runs instead.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using loomtest::readFile;
using loomtest::writeFile;

// Top-level entries of a case folder that are not copied into the run's
// working directory.
const char* const kCaseControl[] = {"args", "stdin", "about", "expected"};

// What every date command of a run prints.
constexpr const char* kCaseDate = "24.12.1999 13:05:09";

using FileMap = std::map<std::string, std::string>;  // relative path -> content

struct Outcome {
  std::string status;  // the exit status in decimal, as expected/status holds it
  std::string out;
  std::string err;
  FileMap files;  // files the run created or changed in its working directory
};

bool regenerating() {
  const char* v = std::getenv("LOOM_REGENERATE_CASES");
  return v != nullptr && std::string(v) == "1";
}

std::vector<std::string> caseNames() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(LOOM_CASES_DIR, ec)) {
    if (entry.is_directory()) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool isCaseName(const std::string& name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::islower(c) || std::isdigit(c) || c == '_';
  });
}

// Every regular file below `dir`, by path relative to it.
FileMap readTree(const fs::path& dir) {
  FileMap files;
  if (!fs::is_directory(dir)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), dir).string()] = readFile(entry.path().string());
    }
  }
  return files;
}

// The arguments file holds one argument per line; an empty line is an
// empty argument and an empty file no argument at all.
std::vector<std::string> readArgs(const fs::path& file) {
  std::vector<std::string> args;
  const std::string text = readFile(file.string());
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    args.push_back(text.substr(start, nl - start));
  }
  if (start < text.size()) args.push_back(text.substr(start));
  return args;
}

// The CPU time of a run varies; the run log shows it as 0.00.
std::string normaliseCpuTime(const std::string& runLog) {
  static const std::regex cpu("took [0-9]+\\.[0-9][0-9] sec\\. CPU-time\\.");
  return std::regex_replace(runLog, cpu, "took 0.00 sec. CPU-time.");
}

// A directory that holds only `date`, put first in PATH so the program's
// date command prints the fixed date.
void writeFakeDate(const fs::path& bin) {
  fs::create_directories(bin);
  writeFile((bin / "date").string(), std::string("#!/bin/sh\necho '") + kCaseDate + "'\n");
  fs::permissions(bin / "date", fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
}

// Runs the test build with `args` in `workDir`; standard input from
// `stdinFile` (or /dev/null), standard output and error into files of
// `streamDir`. Returns the exit status text.
std::string runProgram(const std::vector<std::string>& args, const fs::path& workDir,
                       const fs::path& stdinFile, const fs::path& streamDir) {
  const fs::path bin = streamDir / "bin";
  writeFakeDate(bin);
  // Nothing of the caller's environment but the sanitizer options: the C
  // locale keeps the system's error texts ("No such file or directory") in
  // English, and the fake date comes first in PATH.
  std::vector<std::string> env = {"PATH=" + bin.string() + ":/usr/bin:/bin", "LC_ALL=C",
                                  "TZ=UTC"};
  for (const char* pass : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* v = std::getenv(pass)) env.push_back(std::string(pass) + "=" + v);
  }
  std::vector<std::string> argv = {LOOM_TEST_BUILD};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> argp, envp;
  for (auto& a : argv) argp.push_back(a.data());
  argp.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string in = stdinFile.string();
  const std::string out = (streamDir / "stdout").string();
  const std::string err = (streamDir / "stderr").string();
  const std::string dir = workDir.string();

  const pid_t pid = ::fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    // Close-on-exec: only the three standard streams reach the program.
    const int i = ::open(in.c_str(), O_RDONLY | O_CLOEXEC);
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // dup2 clears close-on-exec on the copy; a descriptor that already has
    // its place keeps the flag unless it is cleared.
    auto place = [](int fd, int target) {
      return fd == target ? ::fcntl(fd, F_SETFD, 0) : ::dup2(fd, target);
    };
    if (i < 0 || o < 0 || e < 0 || place(i, 0) < 0 || place(o, 1) < 0 || place(e, 2) < 0 ||
        ::chdir(dir.c_str()) != 0) {
      ::_exit(126);
    }
    ::execve(argp[0], argp.data(), envp.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return "waitpid failed";
  }
  if (WIFEXITED(status)) return std::to_string(WEXITSTATUS(status));
  return "killed by signal " + std::to_string(WTERMSIG(status));
}

Outcome runCase(const fs::path& caseDir) {
  loomtest::TempDir work;
  loomtest::TempDir streams;
  for (const auto& entry : fs::directory_iterator(caseDir)) {
    const std::string name = entry.path().filename().string();
    if (std::find(std::begin(kCaseControl), std::end(kCaseControl), name) !=
        std::end(kCaseControl)) {
      continue;
    }
    // Symbolic links (to the bundled examples) are copied as what they name.
    fs::copy(entry.path(), fs::path(work.path()) / name, fs::copy_options::recursive);
  }
  const FileMap before = readTree(work.path());
  const fs::path stdinFile = fs::exists(caseDir / "stdin") ? caseDir / "stdin" : "/dev/null";

  Outcome o;
  o.status = runProgram(readArgs(caseDir / "args"), work.path(), stdinFile, streams.path());
  o.out = readFile(streams.file("stdout"));
  o.err = readFile(streams.file("stderr"));
  for (auto& [path, content] : readTree(work.path())) {
    auto was = before.find(path);
    if (was == before.end() || was->second != content) o.files[path] = std::move(content);
  }
  auto runLog = o.files.find(LOOM_CASE_RUN_LOG);
  if (runLog != o.files.end()) runLog->second = normaliseCpuTime(runLog->second);
  return o;
}

// Where two texts part, so that a failure names one line instead of
// printing two whole reports.
std::string firstDifference(const std::string& want, const std::string& got) {
  std::size_t line = 1, lineStart = 0;
  for (std::size_t i = 0; i < want.size() && i < got.size() && want[i] == got[i]; ++i) {
    if (want[i] == '\n') {
      ++line;
      lineStart = i + 1;
    }
  }
  auto lineOf = [lineStart](const std::string& text) {
    if (lineStart >= text.size()) return std::string("(end of text)");
    const std::size_t end = text.find('\n', lineStart);
    return "\"" + text.substr(lineStart, end == std::string::npos ? end : end - lineStart) +
           "\"";
  };
  return "first difference in line " + std::to_string(line) + "\n  expected: " + lineOf(want) +
         "\n  actual:   " + lineOf(got);
}

void expectSame(const std::string& what, const std::string& want, const std::string& got) {
  EXPECT_TRUE(want == got) << what << " differs, " << firstDifference(want, got);
}

void writeExpectations(const fs::path& caseDir, const Outcome& o) {
  const fs::path expected = caseDir / "expected";
  fs::remove_all(expected);
  fs::create_directories(expected);
  writeFile((expected / "status").string(), o.status + "\n");
  writeFile((expected / "stdout").string(), o.out);
  writeFile((expected / "stderr").string(), o.err);
  for (const auto& [path, content] : o.files) {
    const fs::path file = expected / "files" / path;
    fs::create_directories(file.parent_path());
    writeFile(file.string(), content);
  }
}

class Case : public testing::TestWithParam<std::string> {};

TEST_P(Case, RunGivesExpectedStreamsStatusAndFiles) {
  const fs::path caseDir = fs::path(LOOM_CASES_DIR) / GetParam();
  ASSERT_TRUE(fs::is_regular_file(caseDir / "args")) << caseDir << " has no args file";
  const Outcome o = runCase(caseDir);
  if (regenerating()) {
    writeExpectations(caseDir, o);
    GTEST_SKIP() << "expectations rewritten; read them before committing";
  }
  SCOPED_TRACE("case " + caseDir.string() +
               " (LOOM_REGENERATE_CASES=1 rewrites its expected/ folder)");
  const fs::path expected = caseDir / "expected";
  for (const char* name : {"status", "stdout", "stderr"}) {
    ASSERT_TRUE(fs::is_regular_file(expected / name)) << "missing expected/" << name;
  }
  expectSame("exit status", readFile((expected / "status").string()), o.status + "\n");
  expectSame("standard output", readFile((expected / "stdout").string()), o.out);
  expectSame("standard error", readFile((expected / "stderr").string()), o.err);

  const FileMap want = readTree(expected / "files");
  for (const auto& [path, content] : want) {
    auto got = o.files.find(path);
    if (got == o.files.end()) {
      ADD_FAILURE() << "the run did not create or change " << path;
    } else {
      expectSame("file " + path, content, got->second);
    }
  }
  for (const auto& [path, content] : o.files) {
    EXPECT_TRUE(want.count(path)) << "the run created or changed " << path
                                  << ", which expected/files/ does not hold";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Case, testing::ValuesIn(caseNames()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

TEST(CaseFolders, AreNamedInLowerCaseWithUnderscores) {
  const std::vector<std::string> names = caseNames();
  EXPECT_FALSE(names.empty()) << "no case folders under " << LOOM_CASES_DIR;
  for (const auto& name : names) EXPECT_TRUE(isCaseName(name)) << name;
}

}  // namespace
