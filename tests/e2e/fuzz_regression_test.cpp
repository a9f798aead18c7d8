// Replays every input the fuzzers ever tripped over (fuzz/regressions/) and
// the seed corpora (fuzz/corpus/) through the fuzz targets' own bodies,
// without libFuzzer, so that a fixed fault stays fixed in every build.
#include <gtest/gtest.h>

#include <filesystem>

#include "fuzz_targets.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Returns the number of inputs replayed.
int replay(const char* folder) {
  const fs::path base = fs::path(LOOM_TEST_DATA_DIR) / ".." / "fuzz" / folder;
  int inputs = 0;
  for (const loomfuzz::NamedTarget& target : loomfuzz::kTargets) {
    const fs::path dir = base / target.name;
    if (!fs::is_directory(dir)) continue;
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (!entry.is_regular_file()) continue;
      const std::string input = loomtest::readFile(entry.path());
      EXPECT_NO_THROW(
          target.run(reinterpret_cast<const std::uint8_t*>(input.data()), input.size()))
          << entry.path();
      ++inputs;
    }
  }
  return inputs;
}

TEST(FuzzInputs, RegressionsStayFixed) { EXPECT_GT(replay("regressions"), 0); }
TEST(FuzzInputs, SeedCorporaPass) { EXPECT_GT(replay("corpus"), 0); }

}  // namespace
