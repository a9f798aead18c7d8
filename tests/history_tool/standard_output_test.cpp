// loomtabulator-history as a process whose standard output takes nothing:
// closed when it starts (then on /dev/null, where a report would vanish) or
// on /dev/full. Every document, the usage text and the version line end
// with a message and a non-zero status, never with 0.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "history_database.h"
#include "support/files.h"

namespace {

struct ProgramRun {
  int status = -1;
  std::string err;
};

// Runs the built tool with `args`, standard output closed or on /dev/full,
// standard error on a file in `dir`.
ProgramRun runTool(const std::string& dir, const std::vector<std::string>& args, bool closed) {
  const std::string err = dir + "/err";
  const pid_t pid = ::fork();
  if (pid < 0) return {};
  if (pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open("/dev/full", O_WRONLY);
    const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (in < 0 || out < 0 || errFd < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(errFd, 2);
    ::close_range(3, ~0U, 0);
    if (closed) ::close(1);
    std::vector<char*> argv{const_cast<char*>(LOOM_HISTORY_PROGRAM)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(LOOM_HISTORY_PROGRAM, argv.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return {};
  }
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, loomtest::readFile(err)};
}

TEST(HistoryToolStandardOutput, NothingWrittenIsAFailure) {
  ASSERT_TRUE(loomtest::fileExists(LOOM_HISTORY_PROGRAM)) << LOOM_HISTORY_PROGRAM;
  historytest::TestDatabase db;
  db.addDay("gw1", historytest::day("2024-01-02", {{"192.168.1.10", 3000}}));
  struct Case {
    const char* what;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"text report", {"--database", db.path}},
      {"JSON document", {"--database", db.path, "--format", "json"}},
      {"host", {"--database", db.path, "--host", "192.168.1.10"}},
      {"usage text", {"--help"}},
      {"version line", {"--version"}},
  };
  for (const Case& c : cases) {
    for (const bool closed : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (closed ? ", closed" : ", /dev/full"));
      const ProgramRun run = runTool(db.dir.path(), c.args, closed);
      EXPECT_EQ(run.status, closed ? EBADF : ENOSPC) << run.err;
      EXPECT_EQ(run.err, std::string("Error: cannot write to standard output: ") +
                             (closed ? "Bad file descriptor" : "No space left on device") + "\n");
    }
  }
}

}  // namespace
