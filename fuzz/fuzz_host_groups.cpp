// libFuzzer entry for the host_groups target; the body is in support/.
#include "fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return loomfuzz::abortOnViolation(loomfuzz::hostGroups, data, size);
}
