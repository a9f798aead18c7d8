/*
 * Gives tests their files, a scripted resolver and whole program runs inside the test process.
 * InProcessRun wires fakes for the date command, CPU time and name lookup into a new context, lets
 * the prepare hook change it and then calls the driver; the context stays in ctx for inspection
 * after the run. TempDir and the Scoped classes undo in their destructors what their constructors
 * did.
 */
#include "support/test_support.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace loomtest {

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  // A file that cannot be opened reads as an empty string, the same as an empty file.
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << content;
}

bool fileExists(const std::string& path) { return std::filesystem::exists(path); }

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/loomtest-XXXXXX";
  // mkdtemp replaces the X's in place, so tmpl then holds the real path.
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // Errors go into ec, since a throw out of a destructor would end the program.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::optional<std::string> FakeNameLookup::reverseLookup(std::string_view address) {
  ++reverseCalls;
  ++asked[std::string(address)];
  auto it = hosts.find(std::string(address));
  // The call is counted before this, so addresses without a host count too; an empty host name
  // means no answer.
  if (it == hosts.end() || it->second.empty()) return std::nullopt;
  return it->second;
}

std::optional<std::string> FakeNameLookup::serviceByPort(unsigned port, const char* protocol) {
  auto it = services.find({port, protocol});
  if (it == services.end()) return std::nullopt;
  return it->second;
}

InProcessRun::InProcessRun(std::vector<std::string> arguments, std::string stdinText)
    : runLogPath(dir.file("run.log")), in(std::move(stdinText)), args(std::move(arguments)) {}

int InProcessRun::run() {
  loom::Platform p;
  p.dateCommand = [this] {
    loom::DateText d;
    // The last date repeats: with two dates, four calls give entries 0, 1, 1 and 1.
    d.text = dates.empty() ? "" : dates[std::min(nextDate_, dates.size() - 1)];
    ++nextDate_;
    d.exitStatus = dateStatus;
    return d;
  };
  p.userCpuSeconds = [] { return 0.0; };
  p.names = &names;
  ctx = std::make_unique<loom::RunContext>(args, runLogPath, out, err, in, std::move(p));
  if (prepare) prepare(*ctx);
  return loom::runLoomtabulator(*ctx);
}

ScopedZone::ScopedZone(const char* zone) {
  if (const char* old = std::getenv("TZ")) old_ = old;
  ::setenv("TZ", zone, 1);
  ::tzset();
}

ScopedZone::~ScopedZone() {
  if (old_) {
    ::setenv("TZ", old_->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

ScopedDirectory::ScopedDirectory(const std::string& path)
    : old_(std::filesystem::current_path().string()) {
  std::filesystem::current_path(path);
}

ScopedDirectory::~ScopedDirectory() {
  std::error_code ec;
  std::filesystem::current_path(old_, ec);
}

std::string runLogBlock(const std::vector<std::string>& middleLines) {
  std::string block = std::string("LOOMtabulator is starting the accounting-process at ") +
                      kFakeDate + "\n";
  // The middle lines are joined as they are, so each has to bring its own "\n".
  for (const auto& l : middleLines) block += l;
  block += std::string("LOOMtabulator has ended the accounting-process at ") + kFakeDate + "\n";
  block += std::string(79, '-') + "\n";
  return block;
}

}  // namespace loomtest
