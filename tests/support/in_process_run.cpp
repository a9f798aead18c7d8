/*
 * Wires the fakes into a platform, builds a context on them and hands it to the driver; the other
 * functions build or cut run-log text. Each run replaces the context of the one before, but the
 * date position carries on.
 */
#include "support/in_process_run.h"

#include <algorithm>

#include "run/driver.h"
#include "support/messages.h"

namespace loomtest {

InProcessRun::InProcessRun(std::vector<std::string> arguments, std::string stdinText,
                           const std::string& tempBase)
    : dir(tempBase),
      runLogPath(dir.file("run.log")),
      in(std::move(stdinText)),
      args(std::move(arguments)) {}

int InProcessRun::run() {
  loom::Platform p;
  p.dateCommand = [this] {
    loom::DateText d;
    // With two dates the third call gets the second one again.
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

std::string runLogBlock(const std::vector<std::string>& middleLines) {
  std::string block = kStartLinePrefix + kFakeDate + "\n";
  for (const auto& l : middleLines) block += l;
  block += kEndLinePrefix + kFakeDate + "\n";
  block += kSeparatorLine;
  return block;
}

std::string runLogTail(const std::string& runLog, std::size_t lines) {
  std::size_t pos = runLog.size();
  // One newline more than lines is sought, as the first found ends the last line: for "a\nb\n" and
  // 1 line it stops at index 1, leaving "b\n".
  for (std::size_t i = 0; i <= lines && pos > 0 && pos != std::string::npos; ++i) {
    pos = runLog.rfind('\n', pos - 1);
  }
  return pos == std::string::npos ? runLog : runLog.substr(pos + 1);
}

std::string lastRunLogLine(const std::string& runLog) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = runLog.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(runLog.substr(start, nl - start + 1));
  }
  // The end line and the separator are the last two, so the wanted line is third from the end.
  return lines.size() >= 3 ? lines[lines.size() - 3] : "";
}

void readLogsIn(loom::RunContext& ctx, unsigned slices) {
  ctx.accounting.slicesFromSize = slices > 0 ? 0 : ~std::uint64_t{0};
  ctx.accounting.readSlices = slices;
}

}  // namespace loomtest
