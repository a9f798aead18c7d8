#pragma once
// Process settings a test changes for one scope and puts back afterwards.

#include <optional>
#include <string>

namespace loomtest {

// Sets the time zone (TZ) for a scope and puts the old one back.
class ScopedZone {
 public:
  explicit ScopedZone(const char* zone);
  ~ScopedZone();
  ScopedZone(const ScopedZone&) = delete;
  ScopedZone& operator=(const ScopedZone&) = delete;

 private:
  std::optional<std::string> old_;
};

// Changes the working directory for a scope and goes back afterwards.
class ScopedDirectory {
 public:
  explicit ScopedDirectory(const std::string& path);
  ~ScopedDirectory();
  ScopedDirectory(const ScopedDirectory&) = delete;
  ScopedDirectory& operator=(const ScopedDirectory&) = delete;

 private:
  std::string old_;
};

}  // namespace loomtest
