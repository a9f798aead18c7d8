/*
 * Prepares a run whose configuration, log and reports share its temporary directory. The paths
 * come from r.dir, so r has to stay declared before them.
 */
#include "support/configured_run.h"

namespace loomtest {

ConfiguredRun::ConfiguredRun(const std::string& configLines, const std::string& log,
                             std::vector<std::string> extraArgs)
    : r(std::vector<std::string>{}),
      configPath(r.dir.file("loom.conf")),
      logPath(r.dir.file("router.log")),
      textReport(r.dir.file("report.txt")),
      htmlReport(r.dir.file("report.html")) {
  // The newline in front ends a last configuration line that came without one.
  writeFile(configPath, configLines + "\nOUTPUT_TEXT_FILENAME = " + textReport +
                            "\nOUTPUT_HTML_FILENAME = " + htmlReport + "\n");
  writeFile(logPath, log);
  r.args = {"-c", configPath};
  r.args.insert(r.args.end(), extraArgs.begin(), extraArgs.end());
  r.args.push_back(logPath);
}

}  // namespace loomtest
