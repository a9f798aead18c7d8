// The history settings, read by one rule for loomtabulator (its run
// options) and loomtabulator-history (the lines of its configuration):
// "0" and the empty value name no database, the days to keep, the router.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>

#include "config/config_file.h"
#include "config/history_settings.h"
#include "config/run_options.h"
#include "config/settings.h"
#include "output/run_log.h"
#include "support/files.h"

namespace {

using loom::HistorySettings;

// Each case goes through both readers, first the plain key map and then the full parser with its
// run options, and both must give the same three results.
TEST(HistorySettings, OneRuleForTheRunsAndTheHistoryTool) {
  struct Case {
    const char* lines;
    std::optional<std::string> database;
    std::optional<int> keepDays;
    std::optional<std::string> router;
  };
  // Days are kept only along with a database, so 30 is lost when the database is 0, empty or a
  // bare key. The number is cut to whole days, 7.9d to 7 and 0.5 to 0, and a result below 1 means
  // no limit is set. 1e12 is held at 1,000,000,000, which still fits an int. A router named 0
  // counts, an empty one does not.
  const Case cases[] = {
      {"", std::nullopt, std::nullopt, std::nullopt},
      {"HISTORY_DATABASE = 0\nHISTORY_KEEP_DAYS = 30\n", std::nullopt, std::nullopt, std::nullopt},
      {"HISTORY_DATABASE =\nHISTORY_KEEP_DAYS = 30\n", std::nullopt, std::nullopt, std::nullopt},
      {"HISTORY_DATABASE\nHISTORY_KEEP_DAYS = 30\n", std::nullopt, std::nullopt, std::nullopt},
      {"HISTORY_DATABASE = 00\n", "00", std::nullopt, std::nullopt},
      {"HISTORY_DATABASE =  /var/h.db  # the file\n", "/var/h.db", std::nullopt, std::nullopt},
      {"HISTORY_DATABASE = postgresql://loom@db/acct\n", "postgresql://loom@db/acct", std::nullopt,
       std::nullopt},
      {"HISTORY_DATABASE = h.db\nHISTORY_KEEP_DAYS = 30\n", "h.db", 30, std::nullopt},
      {"HISTORY_DATABASE = h.db\nHISTORY_KEEP_DAYS = 7.9d\n", "h.db", 7, std::nullopt},
      {"HISTORY_DATABASE = h.db\nHISTORY_KEEP_DAYS = 1e12\n", "h.db", 1'000'000'000, std::nullopt},
      {"HISTORY_DATABASE = h.db\nHISTORY_KEEP_DAYS = 0.5\n", "h.db", std::nullopt, std::nullopt},
      {"HISTORY_DATABASE = h.db\nHISTORY_KEEP_DAYS = -3\n", "h.db", std::nullopt, std::nullopt},
      {"HISTORY_DATABASE = h.db\nHISTORY_KEEP_DAYS = 0\n", "h.db", std::nullopt, std::nullopt},
      {"BRICK_NAME = gw1\n", std::nullopt, std::nullopt, "gw1"},
      {"BRICK_NAME = 0\n", std::nullopt, std::nullopt, "0"},
      {"BRICK_NAME =\n", std::nullopt, std::nullopt, std::nullopt},
  };
  loomtest::TempDir dir;
  for (const Case& c : cases) {
    // A new map for each case, so that no key of the case before can linger.
    loom::ConfigMap config;
    loom::readConfigLines(c.lines, config);
    // loomtabulator-history reads these keys only.
    const HistorySettings tool = loom::historySettingsOf(config);
    EXPECT_EQ(tool.database, c.database) << c.lines;
    EXPECT_EQ(tool.keepDays, c.keepDays) << c.lines;
    EXPECT_EQ(tool.router, c.router) << c.lines;

    // loomtabulator: its configuration reader, then its run options.
    loom::Settings s;
    s.configfile = dir.file("loom.conf");
    // parseConfig throws without a network to account, so that line is put before those of the
    // case.
    ASSERT_TRUE(loomtest::writeFile(*s.configfile,
                                    std::string("NETS_TO_ACCOUNT = 10.0.0.0/8\n") + c.lines));
    loom::RunLog runLog;  // not open: the warnings go nowhere
    // Stays empty, because the configuration comes from the named file.
    std::istringstream in;
    loom::parseConfig(s, runLog, in);
    const loom::RunOptions run = loom::runOptionsOf(s);
    EXPECT_EQ(run.historyFile, c.database) << c.lines;
    EXPECT_EQ(run.historyKeepDays, c.keepDays) << c.lines;
    EXPECT_EQ(run.router, c.router) << c.lines;
    // The history is to be kept exactly when a database is named, whether or not a number of days
    // is set.
    EXPECT_EQ(run.keep.history, c.database.has_value()) << c.lines;
  }
}

}  // namespace
