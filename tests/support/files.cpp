/*
 * Wraps streams and the filesystem library for whole-file access, in binary mode so that bytes
 * stay unchanged. A file that cannot be opened reads as an empty string.
 */
#include "support/files.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace loomtest {

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool writeFile(const std::string& path, const std::string& content) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Closing flushes the buffer, so a late write error still shows in fail().
  f.close();
  return !f.fail();
}

bool fileExists(const std::string& path) { return std::filesystem::exists(path); }

TempDir::TempDir(const std::string& base) {
  std::string root = base;
  if (root.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    root = tmp && *tmp ? tmp : "/tmp";
  }
  std::string tmpl = root + "/loomtest-XXXXXX";
  // mkdtemp replaces the six X in place, so tmpl then holds the real name.
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed in " + root);
  path_ = tmpl;
}

TempDir::~TempDir() {
  // With an error code remove_all reports failures there instead of throwing from the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace loomtest
