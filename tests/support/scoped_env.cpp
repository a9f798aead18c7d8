/*
 * Changes process-wide state in constructors and restores the saved value in destructors, so
 * nested scopes unwind in reverse order.
 */
#include "support/scoped_env.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace loomtest {

ScopedZone::ScopedZone(const char* zone) {
  // An unset TZ leaves old_ without a value, which the destructor tells apart from a TZ set to "".
  if (const char* old = std::getenv("TZ")) old_ = old;
  ::setenv("TZ", zone, 1);
  ::tzset();
}

ScopedZone::~ScopedZone() {
  if (old_) {
    ::setenv("TZ", old_->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

ScopedDirectory::ScopedDirectory(const std::string& path)
    : old_(std::filesystem::current_path().string()) {
  std::filesystem::current_path(path);
}

ScopedDirectory::~ScopedDirectory() {
  std::error_code ec;
  std::filesystem::current_path(old_, ec);
}

}  // namespace loomtest
