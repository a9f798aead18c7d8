#include "input/progress.h"

#include <algorithm>
#include <cstdio>

#include "output/sink.h"

namespace loom {

ReadProgress::ReadProgress(Sink& err, std::string name, std::uint64_t total, bool show)
    : err_(err), name_(std::move(name)), total_(total), show_(show && total >= kMinimumSize),
      start_(Clock::now()), last_(start_) {}

std::string ReadProgress::line(const std::string& name, std::uint64_t read, std::uint64_t total,
                               double seconds) {
  const double mib = 1024.0 * 1024.0;
  const double percent = total > 0 ? 100.0 * static_cast<double>(read) / total : 100.0;
  const double rate = seconds > 0 ? static_cast<double>(read) / mib / seconds : 0.0;
  char buf[160];
  std::snprintf(buf, sizeof buf, ": %.0f of %.0f MiB (%3.0f%%), %.0f MiB/s",
                static_cast<double>(read) / mib, static_cast<double>(total) / mib,
                std::min(percent, 100.0), rate);
  // Long names are shortened from the left; the end of a path says most.
  std::string shown = name.size() > 40 ? "..." + name.substr(name.size() - 37) : name;
  return "reading " + shown + buf;
}

void ReadProgress::update(std::uint64_t bytesRead) {
  if (!show_) return;
  const Clock::time_point now = Clock::now();
  // At most four redraws a second.
  if (shown_ && now - last_ < std::chrono::milliseconds(250)) return;
  last_ = now;
  std::string text =
      line(name_, bytesRead, total_, std::chrono::duration<double>(now - start_).count());
  const std::size_t length = text.size();
  // Blanks over whatever is left of a longer earlier line.
  if (length < width_) text.append(width_ - length, ' ');
  width_ = std::max(width_, length);
  err_.write("\r" + text);
  err_.flush();
  shown_ = true;
}

void ReadProgress::finish() {
  if (!shown_) return;
  // Blanks over the line, between two carriage returns.
  std::string blank(width_ + 2, ' ');
  blank.front() = '\r';
  blank.back() = '\r';
  err_.write(blank);
  err_.flush();
  shown_ = false;
}

}  // namespace loom
