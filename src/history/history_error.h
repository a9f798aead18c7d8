#pragma once
// The one failure of the history stores: a message naming the database (a
// URI with its password masked) and, when known, the system error behind it.

#include <exception>
#include <string>
#include <utility>

namespace loom {

struct HistoryError : std::exception {
  // "history database NAME: WHAT: REASON", no line end.
  std::string message;
  // errno of the failed system call behind the error, 0 when none is known.
  int systemError = 0;

  explicit HistoryError(std::string msg, int sysErr = 0)
      : message(std::move(msg)), systemError(sysErr) {}
  const char* what() const noexcept override { return message.c_str(); }
};

}  // namespace loom
