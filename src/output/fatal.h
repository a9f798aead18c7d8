#pragma once
// The one way a run ends early: raised where the fault is found, turned
// into the run-log line, endLog, the stderr message and the exit status in
// exactly one place (the run driver).

#include <optional>
#include <string>
#include <utility>

namespace loom {

struct FatalStop {
  // Written to standard error exactly as it stands; always ends with "\n".
  std::string message;
  // Written to the run log (when it is open) before endLog.
  std::optional<std::string> runLogLine;
  // errno of the failed system call behind the stop, 0 when there is none.
  int systemError = 0;

  FatalStop(std::string msg, std::optional<std::string> logLine = std::nullopt,
            int sysErr = 0)
      : message(std::move(msg)), runLogLine(std::move(logLine)),
        systemError(sysErr) {}
};

}  // namespace loom
