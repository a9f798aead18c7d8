#pragma once
// A whole run of the program on a log written into its temp dir, with a
// configuration of the given lines. The report files always go to the
// temp dir as well.

#include <cstdio>
#include <algorithm>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace acctest {

// The example accounting line: source 192.168.1.10:1025/3, destination
// 10.1.2.3:80/0, bytes 1200 + 34000, date 15.01.1999, router gw1.
inline const std::string kExampleLine =
    "Jan 15 10:42:07 gw1 ACCT: INET: 15.01.1999 f7 f8 f9 192.168.1.10:1025/3 f11 "
    "10.1.2.3:80/0 f13 1200 f15 34000";

// An accounting line of router gw1 on 15.01.1999 between two endpoints.
inline std::string acctLine(const std::string& src, const std::string& dest,
                            const std::string& bytes1 = "1200",
                            const std::string& bytes2 = "34000",
                            const std::string& router = "gw1",
                            const std::string& date = "15.01.1999") {
  return "Jan 15 10:42:07 " + router + " ACCT: INET: " + date + " f7 f8 f9 " + src + " f11 " +
         dest + " f13 " + bytes1 + " f15 " + bytes2;
}

struct LogRun {
  // `configLines` are KEY = VALUE lines; `extraArgs` go before the log name.
  LogRun(const std::string& configLines, const std::string& log,
         std::vector<std::string> extraArgs = {})
      : r(std::vector<std::string>{}) {
    configPath = r.dir.file("test.conf");
    logPath = r.dir.file("router.log");
    textReport = r.dir.file("report.txt");
    htmlReport = r.dir.file("report.html");
    loomtest::writeFile(configPath, configLines + "\nOUTPUT_TEXT_FILENAME = " + textReport +
                                        "\nOUTPUT_HTML_FILENAME = " + htmlReport + "\n");
    loomtest::writeFile(logPath, log);
    r.args = {"-c", configPath};
    // The LONG report reads every cell, so the tables are kept whole.
    if (configLines.find("OUTPUT_LEVEL") == std::string::npos &&
        std::find(extraArgs.begin(), extraArgs.end(), "-l") == extraArgs.end()) {
      r.args.insert(r.args.end(), {"-l", "long"});
    }
    r.args.insert(r.args.end(), extraArgs.begin(), extraArgs.end());
    r.args.push_back(logPath);
  }

  int run() { return status = r.run(); }
  const loom::Counters& counters() const { return r.ctx->counters; }
  const loom::TrafficTables& tables() const { return r.ctx->tables; }

  loomtest::InProcessRun r;
  std::string configPath, logPath, textReport, htmlReport;
  int status = -1;
};

// A table as text, rows and columns in reading order:
// "row: col=value col=value\n" per row.
inline std::string dump(const loom::TrafficTable& t) {
  std::string s;
  for (std::string_view row : t.rowKeys()) {
    s.append(row).append(":");
    const loom::TrafficRow* r = t.findRow(row);
    for (std::string_view col : r->columnKeys()) {
      char num[64];
      std::snprintf(num, sizeof num, "%.17g", *r->get(col));
      s.append(" ").append(col).append("=").append(num);
    }
    s.append("\n");
  }
  return s;
}

inline const char* kNoRecordLog =
    "Sorry but your logfile does not contain any accounting information. Exiting.\n";
inline const char* kNoRecordMessage =
    "Sorry, but the logfile doesn't contain any accounting information\n";

// The run log ends with this line, then the end line and the separator.
inline std::string lastRunLogLine(const std::string& runLog) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = runLog.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(runLog.substr(start, nl - start + 1));
  }
  return lines.size() >= 3 ? lines[lines.size() - 3] : "";
}

}  // namespace acctest
