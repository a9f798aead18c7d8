/*
 * Reports a broken property by throwing, and for libFuzzer turns that one exception type into a
 * message and an abort; other exceptions pass through.
 */
#include "fuzz_check.h"

#include <cstdio>
#include <cstdlib>

#include "fuzz_targets.h"

namespace loomfuzz {

void fail(const char* what) { throw PropertyViolated(what); }

int abortOnViolation(Target target, const std::uint8_t* data, std::size_t size) {
  try {
    return target(data, size);
  } catch (const PropertyViolated& violated) {
    std::fprintf(stderr, "property violated: %s\n", violated.what());
    std::abort();
  }
}

}  // namespace loomfuzz
