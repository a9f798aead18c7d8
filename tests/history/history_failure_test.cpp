// The history when writing goes wrong or is shared: a run killed inside
// its transaction, refused and failing writes, and two runs writing at
// once. Every case is checked on the file itself.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "history/sqlite/sqlite_database.h"
#include "history/history_writer.h"
#include "history_fixture.h"
#include "support/files.h"

namespace {

using historytest::expectContent;
using historytest::makeDay;
using historytest::makeRun;
using historytest::Model;
using historytest::readContent;
using loom::SqliteDatabase;
using loom::HistoryError;
using loom::RunHistory;
using loomtest::readFile;
using loomtest::TempDir;
using loomtest::writeFile;

struct ChildResult {
  int exitCode = -1;     // -1 when it ended by a signal
  std::string message;   // the HistoryError's message, or what `body` returned
  int systemError = 0;
};

// Runs `body` in a forked child, so that it may be killed, change its user
// or limits, or run beside another writer. Exit code 0: body returned;
// 1: it threw HistoryError; 2: anything else.
ChildResult inChild(const std::function<std::string()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string text;
    int code = 0, sysErr = 0;
    try {
      text = body();
    } catch (const HistoryError& e) {
      text = e.message;
      sysErr = e.systemError;
      code = 1;
    } catch (...) {
      code = 2;
    }
    text = std::to_string(sysErr) + " " + text;
    (void)!write(fds[1], text.data(), text.size());
    _exit(code);
  }
  close(fds[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ChildResult r;
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (const auto space = text.find(' '); space != std::string::npos) {
    r.systemError = std::stoi(text.substr(0, space));
    r.message = text.substr(space + 1);
  }
  return r;
}

// A big run: enough rows that its writes reach the file before the commit.
RunHistory bigRun(const std::string& router, const std::string& first, int days, int seed) {
  std::vector<loom::DayHistory> list;
  for (int i = 0; i < days; ++i) {
    std::string day = first;
    day[9] = static_cast<char>(day[9] + i);
    list.push_back(makeDay(day, seed + i, 400));
  }
  return makeRun(router, list);
}

TEST(HistoryFailure, RunKilledInsideItsTransactionLeavesThePreviousState) {
  TempDir dir;
  const std::string path = dir.file("history.db");
  const RunHistory previous = makeRun("gw1", {makeDay("2025-01-15", 1), makeDay("2025-01-16", 2)});
  loom::writeRunHistory(path, previous, std::nullopt);
  Model model;
  model.apply(previous);

  // Replaces one day, adds others, thins the old ones: all or nothing.
  const RunHistory next = bigRun("gw1", "2025-01-16", 3, 7);
  const ChildResult child = inChild([&] {
    loom::writeRunHistory(path, next, 0, std::chrono::seconds(10), [] { _exit(9); });
    return std::string("committed");
  });
  EXPECT_EQ(child.exitCode, 9);
  expectContent(readContent(path), model.content());

  // The next run finds the file healthy.
  loom::writeRunHistory(path, next, std::nullopt);
  model.apply(next);
  expectContent(readContent(path), model.content());
}

TEST(HistoryFailure, TwoProcessesWritingDifferentRoutersBothLand) {
  TempDir dir;
  const std::string path = dir.file("history.db");
  std::vector<RunHistory> runs[2];
  Model model;
  for (int r = 0; r < 2; ++r) {
    for (int i = 0; i < 4; ++i) {
      const std::string first = "2025-03-1" + std::to_string(2 * i);
      runs[r].push_back(bigRun(r == 0 ? "gw1" : "gw2", first, 2, 10 * r + i));
      model.apply(runs[r].back());
    }
  }
  // Both start writing into the same new file as soon as the pipe opens.
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> pids;
  for (int r = 0; r < 2; ++r) {
    const pid_t pid = fork();
    if (pid == 0) {
      close(go[1]);
      char c;
      (void)!read(go[0], &c, 1);
      try {
        for (const RunHistory& run : runs[r]) loom::writeRunHistory(path, run, std::nullopt);
      } catch (...) {
        _exit(1);
      }
      _exit(0);
    }
    pids.push_back(pid);
  }
  close(go[0]);
  close(go[1]);  // releases both
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
  expectContent(readContent(path), model.content());
}

// Writes refused or failing: each throws a HistoryError that says why and
// leaves the file byte for byte as it was.
TEST(HistoryFailure, RefusedAndFailedWritesLeaveTheFileAsItWas) {
  struct Case {
    const char* name;
    // Prepares the failure on the database at `path` after its first run;
    // returns what must be undone afterwards, if anything.
    std::function<std::function<void()>(const std::string& path)> prepare;
    // Runs the write in a child with these changes when set.
    std::function<void()> inChildFirst;
    std::string messageTail;  // after "history database PATH: "
    int systemError;
  };
  const Case cases[] = {
      {"locked by another writer",
       [](const std::string& path) -> std::function<void()> {
         auto holder = std::make_shared<SqliteDatabase>(path, SqliteDatabase::Mode::Write);
         auto held = std::make_shared<loom::SqliteTransaction>(*holder);
         return [holder, held]() mutable {
           held.reset();
           holder.reset();
         };
       },
       nullptr,
       "cannot start writing: database is locked (another process kept it longer than 100 ms)",
       0},
      {"read-only file",
       [](const std::string& path) -> std::function<void()> {
         chmod(path.c_str(), 0444);
         chmod(path.substr(0, path.rfind('/')).c_str(), 0755);
         return {};
       },
       // The superuser writes any file: the write runs as nobody instead.
       [] {
         if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
       },
       "cannot open for writing: the file is read-only", EACCES},
      {"random bytes",
       [](const std::string& path) -> std::function<void()> {
         std::string noise(4096, '\0');
         for (std::size_t i = 0; i < noise.size(); ++i) {
           noise[i] = static_cast<char>((i * 2654435761u) >> 13);
         }
         writeFile(path, noise);
         return {};
       },
       nullptr, "not a history database: file is not a database", 0},
      {"newer schema version",
       [](const std::string& path) -> std::function<void()> {
         SqliteDatabase db(path, SqliteDatabase::Mode::Write);
         db.exec("UPDATE meta SET value = '4' WHERE key = 'schema_version'");
         return {};
       },
       nullptr,
       "schema version 4 is newer than this program knows (3); a newer LOOMtabulator wrote it", 0},
      // A file size limit stands in for a full disk: the commit's writes
      // fail part way and SQLite rolls them back from its journal.
      {"file size limit reached",
       [](const std::string&) -> std::function<void()> { return {}; },
       [] {
         signal(SIGXFSZ, SIG_IGN);
         const rlimit limit{64 * 1024, 64 * 1024};
         setrlimit(RLIMIT_FSIZE, &limit);
       },
       "cannot commit: disk I/O error", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.file("history.db");
    const RunHistory first = makeRun("gw1", {makeDay("2025-01-15", 1)});
    loom::writeRunHistory(path, first, std::nullopt);
    const auto undo = c.prepare(path);
    const std::string before = readFile(path);
    const RunHistory next = bigRun("gw1", "2025-01-15", 3, 5);
    const auto write = [&] {
      loom::writeRunHistory(path, next, 1, std::chrono::milliseconds(100));
      return std::string("written");
    };
    ChildResult r;
    if (c.inChildFirst) {
      r = inChild([&] {
        c.inChildFirst();
        return write();
      });
    } else {
      try {
        write();
        r.message = "written";
      } catch (const HistoryError& e) {
        r.message = e.message;
        r.systemError = e.systemError;
      }
    }
    if (undo) undo();
    const std::string expected = "history database " + path + ": " + c.messageTail;
    EXPECT_EQ(r.message, expected);
    EXPECT_EQ(r.systemError, c.systemError);
    chmod(path.c_str(), 0644);
    // Opening for reading rolls back what a failed commit left in the
    // journal; then the file must be what it was.
    if (std::string(c.name) != "random bytes" && std::string(c.name) != "newer schema version") {
      Model model;
      model.apply(first);
      expectContent(readContent(path), model.content());
    }
    EXPECT_EQ(readFile(path), before);
  }
}

TEST(HistoryFailure, MissingDirectoryIsToldAndNothingIsCreated) {
  TempDir dir;
  const std::string path = dir.file("missing/history.db");
  try {
    loom::writeRunHistory(path, makeRun("gw1", {makeDay("2025-01-15", 1)}), std::nullopt);
    FAIL() << "no error";
  } catch (const HistoryError& e) {
    EXPECT_EQ(e.message, "history database " + path +
                             ": cannot open: unable to open database file (No such file or "
                             "directory)");
    EXPECT_EQ(e.systemError, ENOENT);
  }
  EXPECT_FALSE(loomtest::fileExists(dir.file("missing")));
}

}  // namespace
