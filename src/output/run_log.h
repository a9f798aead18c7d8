#pragma once
// The program's own run log: one block of lines appended per run.

#include <optional>
#include <string>
#include <string_view>

#include "output/file_id.h"

namespace loom {

class RunLog {
 public:
  RunLog() = default;
  ~RunLog();
  RunLog(const RunLog&) = delete;
  RunLog& operator=(const RunLog&) = delete;

  // Opens `path` for appending, creating it when missing. Returns false and
  // leaves errno set when that fails.
  bool open(const std::string& path);
  bool isOpen() const { return fd_ >= 0; }
  // The file opened last, so that no report is written over it.
  std::optional<FileId> identity() const { return id_; }
  // Appends one complete line with a single write(2), so blocks of runs
  // started at the same time interleave by whole lines, never inside one.
  void line(std::string_view text);
  void close();
  // The errno of the first write or close that failed, 0 when none did; the
  // run ends with it once the reports are written.
  int error() const { return error_; }

 private:
  int fd_ = -1;
  std::optional<FileId> id_;
  int error_ = 0;
};

}  // namespace loom
