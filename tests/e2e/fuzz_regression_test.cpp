// Replays every input the fuzzers ever tripped over (fuzz/regressions/) and
// the seed corpora (fuzz/corpus/) through the fuzz targets' own bodies,
// without libFuzzer, so that a fixed fault stays fixed in every build.
#include <gtest/gtest.h>

#include "support/test_support.h"

#include <filesystem>
#include <stdexcept>

#define LOOMFUZZ_FAIL(what) throw std::runtime_error(what)
#include "../../fuzz/fuzz_targets.h"

namespace {

namespace fs = std::filesystem;
using Target = int (*)(const std::uint8_t*, std::size_t);

const std::pair<const char*, Target> kTargets[] = {
    {"log_run", loomfuzz::logRun},
    {"config_read", loomfuzz::configRead},
    {"network_filter", loomfuzz::networkFilter},
    {"whole_run", loomfuzz::wholeRun},
};

void replay(const char* folder) {
  const fs::path base = fs::path(LOOM_TEST_DATA_DIR) / ".." / "fuzz" / folder;
  for (const auto& [name, target] : kTargets) {
    const fs::path dir = base / name;
    if (!fs::is_directory(dir)) continue;
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (!entry.is_regular_file()) continue;
      const std::string input = loomtest::readFile(entry.path());
      EXPECT_NO_THROW(target(reinterpret_cast<const std::uint8_t*>(input.data()), input.size()))
          << entry.path();
    }
  }
}

TEST(FuzzInputs, RegressionsStayFixed) { replay("regressions"); }
TEST(FuzzInputs, SeedCorporaPass) { replay("corpus"); }

}  // namespace
