#pragma once
// Byte-for-byte comparison with the golden files under tests/<area>/golden.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/files.h"
#include "support/report_fixture.h"

namespace reporttest {

// Compares with tests/<area>/golden/<name> byte for byte and, on a
// difference, shows the first differing line with some context.
// LOOM_UPDATE_GOLDEN=1 rewrites the file instead (review the diff!).
inline ::testing::AssertionResult matchesGoldenIn(const std::string& area,
                                                  const std::string& actual,
                                                  const std::string& name) {
  const std::string path = std::string(LOOM_TEST_DATA_DIR) + "/" + area + "/golden/" + name;
  const char* update = std::getenv("LOOM_UPDATE_GOLDEN");
  if (update && *update && std::string(update) != "0") {
    loomtest::writeFile(path, actual);
    return ::testing::AssertionSuccess();
  }
  if (!loomtest::fileExists(path)) {
    return ::testing::AssertionFailure() << "no golden file " << path;
  }
  const std::string expected = loomtest::readFile(path);
  if (expected == actual) return ::testing::AssertionSuccess();

  auto want = splitLines(expected);
  auto got = splitLines(actual);
  std::size_t i = 0;
  while (i < want.size() && i < got.size() && want[i] == got[i]) ++i;
  auto result = ::testing::AssertionFailure();
  result << name << " differs (" << expected.size() << " bytes expected, " << actual.size()
         << " written), first at line " << i + 1 << ":\n";
  std::size_t from = i >= 2 ? i - 2 : 0;
  for (std::size_t k = from; k < i; ++k) result << "    " << want[k] << "\n";
  for (std::size_t k = i; k < want.size() && k < i + 4; ++k) result << "  - " << want[k] << "\n";
  for (std::size_t k = i; k < got.size() && k < i + 4; ++k) result << "  + " << got[k] << "\n";
  if (i == want.size() && i == got.size()) result << "  (line ends differ)\n";
  return result;
}

// The same with tests/report/golden/<name>.
inline ::testing::AssertionResult matchesGolden(const std::string& actual,
                                                const std::string& name) {
  return matchesGoldenIn("report", actual, name);
}

}  // namespace reporttest
