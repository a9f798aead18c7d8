#pragma once
// The one way loomtabulator-history ends early: raised where the fault is
// found, turned into the stderr message and the exit status in one place.

#include <string>
#include <utility>

namespace loom {

// The exit statuses of loomtabulator-history.
inline constexpr int kHistoryNothingStored = 1;  // nothing in the period
inline constexpr int kHistoryUsage = 2;          // a wrong command line
inline constexpr int kHistoryOver = 3;           // --over found a key above it
inline constexpr int kHistoryBadConfiguration = 5;  // --check found a fault
inline constexpr int kHistoryFailure = 255;      // any other fault without an errno

struct HistoryStop {
  // Written to standard error as it stands; ends with "\n".
  std::string message;
  // The exit status: one of the above, or the errno of a failed system call.
  int status = kHistoryFailure;
  // A wrong command line: the usage text follows the message.
  bool showUsage = false;

  HistoryStop(std::string msg, int exitStatus, bool usage = false)
      : message(std::move(msg)), status(exitStatus), showUsage(usage) {}
};

}  // namespace loom
