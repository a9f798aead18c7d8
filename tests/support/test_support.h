#pragma once
// Helpers shared by the tests: temporary directories, a fake platform and
// an in-process run with captured streams.

#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "report/name_lookup.h"
#include "run/context.h"
#include "run/driver.h"
#include "output/sink.h"

namespace loomtest {

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);
bool fileExists(const std::string& path);

// A fresh directory under $TMPDIR, removed with its content at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Answers from fixed tables; every address without an entry is a miss.
class FakeNameLookup final : public loom::NameLookup {
 public:
  std::map<std::string, std::string> hosts;                    // address -> name
  std::map<std::pair<unsigned, std::string>, std::string> services;  // (port, proto)
  int reverseCalls = 0;
  std::map<std::string, int> asked;  // address -> reverse lookups of it

  std::optional<std::string> reverseLookup(std::string_view address) override;
  std::optional<std::string> serviceByPort(unsigned port, const char* protocol) override;
};

inline constexpr const char* kFakeDate = "24.12.1999 13:05:09";

// A run of the program in this process: its own stdout/stderr/stdin, a
// run log in a temporary directory, a fixed date text, a CPU clock that
// never moves and a fake name lookup.
struct InProcessRun {
  explicit InProcessRun(std::vector<std::string> args, std::string stdinText = "");

  int run();
  std::string runLog() const { return readFile(runLogPath); }

  TempDir dir;
  std::string runLogPath;
  loom::StringSink out;
  loom::StringSink err;
  std::istringstream in;
  FakeNameLookup names;
  std::vector<std::string> dates{kFakeDate};  // returned in turn, last repeats
  int dateStatus = 0;
  std::vector<std::string> args;
  // Called with the fresh context just before the run starts.
  std::function<void(loom::RunContext&)> prepare;
  std::unique_ptr<loom::RunContext> ctx;

 private:
  std::size_t nextDate_ = 0;
};

// Sets the time zone (TZ) for a scope and puts the old one back.
class ScopedZone {
 public:
  explicit ScopedZone(const char* zone);
  ~ScopedZone();
  ScopedZone(const ScopedZone&) = delete;
  ScopedZone& operator=(const ScopedZone&) = delete;

 private:
  std::optional<std::string> old_;
};

// Changes the working directory for a scope and goes back afterwards.
class ScopedDirectory {
 public:
  explicit ScopedDirectory(const std::string& path);
  ~ScopedDirectory();
  ScopedDirectory(const ScopedDirectory&) = delete;
  ScopedDirectory& operator=(const ScopedDirectory&) = delete;

 private:
  std::string old_;
};

// The run log block of a complete run with the fake date.
std::string runLogBlock(const std::vector<std::string>& middleLines);

}  // namespace loomtest
