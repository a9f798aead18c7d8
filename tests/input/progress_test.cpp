// The progress line: only at a terminal and for big logs, redrawn in place
// and erased at the end.
#include <gtest/gtest.h>

#include "input/progress.h"
#include "output/sink.h"

namespace {

constexpr std::uint64_t kBig = loom::ReadProgress::kMinimumSize;

TEST(ReadProgress, LineShowsBytesPercentageAndRate) {
  EXPECT_EQ(loom::ReadProgress::line("router.log", 512ull << 20, 1024ull << 20, 2.0),
            "reading router.log: 512 of 1024 MiB ( 50%), 256 MiB/s");
  EXPECT_EQ(loom::ReadProgress::line(std::string(60, 'x'), 0, 100ull << 20, 0.0),
            "reading ..." + std::string(37, 'x') + ": 0 of 100 MiB (  0%), 0 MiB/s");
}

TEST(ReadProgress, NothingWithoutTerminalOrForSmallLogs) {
  for (const auto& [total, terminal] :
       {std::pair{kBig, false}, std::pair{kBig - 1, true}, std::pair{std::uint64_t{0}, true}}) {
    loom::StringSink err;
    {
      loom::ReadProgress progress(err, "a.log", total, terminal);
      progress.update(total / 2);
      progress.update(total);
    }
    EXPECT_EQ(err.str(), "") << total << " " << terminal;
  }
}

TEST(ReadProgress, DrawnInPlaceAndErased) {
  loom::StringSink err;
  {
    loom::ReadProgress progress(err, "a.log", kBig, true);
    progress.update(kBig / 2);
    progress.update(kBig);  // within a quarter second: not redrawn
  }
  const std::string& s = err.str();
  ASSERT_EQ(s.substr(0, 23), "\rreading a.log: 32 of 6");
  const std::size_t width = s.find('\r', 1) - 1;
  EXPECT_EQ(s.substr(width + 1), "\r" + std::string(width, ' ') + "\r");
}

// Several files share the line: it names the file being read and counts
// the bytes of all of them.
TEST(ReadProgress, NamesTheFileBeingRead) {
  loom::StringSink err;
  {
    loom::ReadProgress progress(err, "a.log", kBig, true);
    progress.update(kBig / 4);
    progress.finish();
    progress.file("b.log.gz");
    progress.update(kBig / 2);
  }
  const std::string& s = err.str();
  EXPECT_EQ(s.substr(0, 23), "\rreading a.log: 16 of 6");
  EXPECT_NE(s.find("\rreading b.log.gz: 32 of 64 MiB ( 50%)"), std::string::npos) << s;
}

}  // namespace
