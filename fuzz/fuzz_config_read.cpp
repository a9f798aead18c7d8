// libFuzzer entry for the config_read target; the body lives in fuzz_targets.h.
#include "fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return loomfuzz::configRead(data, size);
}
