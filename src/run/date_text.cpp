/*
 * Runs the external date command and reads the process's CPU clock. dateText goes through the
 * platform's replaceable function instead of calling runDateCommand itself, and keeps the exit
 * code in the context.
 */
#include "run/date_text.h"

#include <cstdio>
#include <sys/times.h>
#include <sys/wait.h>
#include <unistd.h>

namespace loom {

DateText runDateCommand() {
  DateText result;
  // popen runs the command line through /bin/sh -c; the child inherits our
  // environment (locale) and standard error.
  FILE* pipe = ::popen("date +\"%d.%m.%Y %X\"", "r");
  // Without a pipe the text stays empty and the status 0, as if the command had succeeded.
  if (pipe == nullptr) return result;
  char buf[256];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) result.text.append(buf, n);
  int status = ::pclose(pipe);
  if (status == -1) {
    result.exitStatus = 0;
  } else if (WIFEXITED(status)) {
    result.exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    // A child killed by signal 9 gives 137, the way a shell reports it.
    result.exitStatus = 128 + WTERMSIG(status);
  }
  if (!result.text.empty() && result.text.back() == '\n') result.text.pop_back();
  return result;
}

double processUserCpuSeconds() {
  struct tms t;
  ::times(&t);
  long ticks = ::sysconf(_SC_CLK_TCK);
  // Keeps the divisor positive when the tick rate is unavailable; 250 ticks at 100 per second give
  // 2.5.
  if (ticks <= 0) ticks = 100;
  return static_cast<double>(t.tms_utime) / static_cast<double>(ticks);
}

std::string dateText(RunContext& ctx) {
  DateText d = ctx.platform.dateCommand ? ctx.platform.dateCommand() : DateText{};
  ctx.lastDateStatus = d.exitStatus;
  return d.text;
}

}  // namespace loom
