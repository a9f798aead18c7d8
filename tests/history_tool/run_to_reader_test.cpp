// A run of the program keeps its figures in the history database, and the
// history program reads them back: for a log of calendar dates, what it
// reports over the run's days is what the run's JSON export shows.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

#include "generated_log.h"
#include "history_tool/history_tool.h"
#include "support/test_support.h"

namespace {

using json = nlohmann::json;
using loomtest::readFile;
using loomtest::writeFile;

json runTool(std::vector<std::string> args) {
  loom::StringSink out, err;
  loomtest::FakeNameLookup names;
  loom::HistoryContext ctx{std::move(args), out, err, &names, std::nullopt};
  const int status = loom::runHistoryTool(ctx);
  EXPECT_EQ(status, 0) << err.str();
  return json::parse(out.str());
}

TEST(RunToReader, TheReaderGivesTheExportsFiguresOfTheRun) {
  for (const char* level : {"COMPACT", "LONG"}) {
    SCOPED_TRACE(level);
    loomtest::InProcessRun r({});
    const std::string db = r.dir.file("history.db");
    writeFile(r.dir.file("router.log"), historytest::generatedLog());
    writeFile(r.dir.file("loom.conf"),
              std::string("NETS_TO_ACCOUNT = 192.168.7.0/24\nBRICK_NAME = gw1\n") +
                  "OUTPUT_LEVEL = " + level + "\nOUTPUT_TEXT_FILENAME = " + r.dir.file("r.txt") +
                  "\nOUTPUT_JSON_FILENAME = " + r.dir.file("r.json") +
                  "\nHISTORY_DATABASE = " + db + "\n");
    r.args = {"-c", r.dir.file("loom.conf"), r.dir.file("router.log")};
    // Read twice: the second run replaces the first's days.
    ASSERT_EQ(r.run(), 0) << r.err.str();
    ASSERT_EQ(r.run(), 0) << r.err.str();
    const json exported = json::parse(readFile(r.dir.file("r.json")));

    const json history = runTool({"--database", db, "--router", "gw1", "--from", "10.03.2001",
                                  "--to", "14.03.2001", "--top", "100000", "--format", "json"});
    EXPECT_EQ(history["total_bytes"], exported["total_bytes"]);
    double periods = 0;
    for (const json& p : history["periods"]) periods += p["bytes"].get<double>();
    EXPECT_EQ(periods, exported["total_bytes"].get<double>());
    double hours = 0;
    for (const json& h : history["hours"]) hours += h.get<double>();
    EXPECT_EQ(hours, exported["total_bytes"].get<double>());

    for (std::size_t t = 0; t < 4; ++t) {
      std::map<std::string, double> fromExport, fromHistory;
      for (const json& e : exported["tables"][t]["entries"]) fromExport[e["key"]] = e["bytes"];
      ASSERT_EQ(history["tables"][t]["table"], exported["tables"][t]["table"]);
      for (const json& e : history["tables"][t]["entries"]) {
        fromHistory[e["key"]] = e["bytes"];
        EXPECT_EQ(e["previous_bytes"], 0);
      }
      EXPECT_EQ(fromHistory, fromExport) << exported["tables"][t]["table"];
    }
    std::map<std::string, double> servicesExport, servicesHistory;
    for (const json& s : exported["services"]) servicesExport[s["service"]] = s["bytes"];
    for (const json& s : history["services"]) servicesHistory[s["service"]] = s["bytes"];
    EXPECT_EQ(servicesHistory, servicesExport);
  }
}

}  // namespace
