// libFuzzer entry for the history_command_line target; the body is in support/.
#include "fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return loomfuzz::abortOnViolation(loomfuzz::historyCommandLine, data, size);
}
