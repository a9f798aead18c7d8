#pragma once
// A run of the program on the bundled example (examples/loomtabulator.conf
// and examples/router.log) with a dashboard, its reports in the run's
// temporary directory and a small services database.

#include <string>

#include "support/test_support.h"

namespace reporttest {

inline const std::string kRepoRoot = std::string(LOOM_TEST_DATA_DIR) + "/..";

struct DashboardRun {
  // `extra`: configuration lines after the example's own, which they
  // override. Without `dashboard` the run writes none.
  explicit DashboardRun(const std::string& level, const std::string& extra = "",
                        bool dashboard = true) {
    std::string conf = loomtest::readFile(kRepoRoot + "/examples/loomtabulator.conf") +
                       "\nOUTPUT_LEVEL = " + level + "\nOUTPUT_TEXT_FILENAME = " +
                       r.dir.file("r.txt") + "\nOUTPUT_HTML_FILENAME = " + r.dir.file("r.html") +
                       "\n" + extra;
    if (dashboard) conf += "OUTPUT_DASHBOARD_FILENAME = " + r.dir.file("d.html") + "\n";
    loomtest::writeFile(r.dir.file("loom.conf"), conf);
    r.args = {"-c", r.dir.file("loom.conf"), "examples/router.log"};
    r.names.services[{21, "tcp"}] = "ftp";
    r.names.services[{53, "udp"}] = "domain";
    r.names.services[{110, "tcp"}] = "pop3";
    r.names.services[{119, "tcp"}] = "nntp";
    r.names.services[{443, "tcp"}] = "https";
    r.names.services[{8080, "tcp"}] = "http-alt";
  }
  // The log is named relative to the top of the source tree, as a user
  // would name it.
  int run() {
    loomtest::ScopedDirectory top(kRepoRoot);
    return r.run();
  }
  std::string file(const char* name) const { return loomtest::readFile(r.dir.file(name)); }

  loomtest::InProcessRun r{std::vector<std::string>{}};
};

}  // namespace reporttest
