#pragma once
// Files for the tests: whole-file reads and writes and a temporary
// directory that cleans up after itself.

#include <string>

namespace loomtest {

std::string readFile(const std::string& path);
// False when the file could not be written completely.
bool writeFile(const std::string& path, const std::string& content);
bool fileExists(const std::string& path);

// A fresh directory under `base` ($TMPDIR or /tmp when empty), removed
// with its content at destruction.
class TempDir {
 public:
  explicit TempDir(const std::string& base = {});
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace loomtest
