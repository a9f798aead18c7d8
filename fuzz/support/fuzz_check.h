#pragma once
// How a fuzz target says that a property does not hold: it throws
// PropertyViolated. The libFuzzer entry turns that into an abort (see
// abortOnViolation), the replay test into a failed expectation.

#include <stdexcept>

namespace loomfuzz {

struct PropertyViolated : std::logic_error {
  using std::logic_error::logic_error;
};

[[noreturn]] void fail(const char* what);

inline void check(bool holds, const char* what) {
  if (!holds) fail(what);
}

}  // namespace loomfuzz

// Checks a property and names it, as written, when it does not hold.
#define LOOMFUZZ_CHECK(cond) ::loomfuzz::check(static_cast<bool>(cond), #cond)
