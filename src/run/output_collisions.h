#pragma once
// Before any report is created or emptied: no report may land on a file the
// run reads or keeps otherwise (the log file, the run log), nor on the file
// of another output, whatever spelling, symlink or hard link leads there.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output/file_id.h"

namespace loom {

// An output about to be opened for writing.
struct PlannedOutput {
  std::string_view label;  // "text report", "HTML report"
  std::string name;        // as it will be opened; "-" is standard output
};

// The message of the first collision, or nothing. The outputs are taken in
// order; each is compared with the log files, then with the run log, then
// with the outputs before it. A name that leads to no regular file, or
// whose open will fail, collides with nothing.
std::optional<std::string> findOutputCollision(const std::vector<PlannedOutput>& outputs,
                                               const std::vector<FileId>& logFiles,
                                               const std::optional<FileId>& runLog);

// The fatal stop for the first collision; its message is also the run-log
// line.
void refuseOutputCollisions(const std::vector<PlannedOutput>& outputs,
                            const std::vector<FileId>& logFiles,
                            const std::optional<FileId>& runLog);

}  // namespace loom
