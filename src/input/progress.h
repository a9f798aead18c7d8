#pragma once
// The progress line shown while a big log is read at a terminal: bytes read
// of the total, percentage and rate, on one line of standard error that is
// redrawn a few times a second and erased at the end. Cron mail, scripts
// and pipes never see it. Several log files share one line, which counts
// the bytes of all of them (compressed ones as stored) and names the file
// being read.

#include <chrono>
#include <cstdint>
#include <string>

namespace loom {

class Sink;

class ReadProgress {
 public:
  // Logs from this size on get a progress line.
  static constexpr std::uint64_t kMinimumSize = std::uint64_t{64} << 20;

  // `show` is false when standard error is no terminal or the file is
  // smaller than kMinimumSize; the object then does nothing.
  ReadProgress(Sink& err, std::string name, std::uint64_t total, bool show);
  ~ReadProgress() { finish(); }
  ReadProgress(const ReadProgress&) = delete;
  ReadProgress& operator=(const ReadProgress&) = delete;

  // The file being read from now on, named in the line.
  void file(std::string name) { name_ = std::move(name); }
  // `bytesRead`: of all files so far.
  void update(std::uint64_t bytesRead);
  // Erases the line.
  void finish();

  // The text of the line for these figures (without "\r").
  static std::string line(const std::string& name, std::uint64_t read, std::uint64_t total,
                          double seconds);

 private:
  using Clock = std::chrono::steady_clock;
  Sink& err_;
  std::string name_;
  std::uint64_t total_;
  bool show_;
  bool shown_ = false;
  std::size_t width_ = 0;
  Clock::time_point start_;
  Clock::time_point last_;
};

}  // namespace loom
