// A run of the program keeps its figures in the history database, and the
// history program reads them back: for a log of calendar dates, what it
// reports over the run's days is what the run's JSON export shows.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

#include "history_tool/history_tool.h"
#include "support/test_support.h"

namespace {

using json = nlohmann::json;
using loomtest::acctLine;
using loomtest::readFile;
using loomtest::writeFile;

// Five days of a router's lines: 40 inside hosts, 25 outside ones, a few
// services, both directions, and another router's lines between them.
std::string generatedLog() {
  std::string log;
  unsigned s = 12345;
  auto next = [&s](unsigned n) {
    s = s * 1103515245u + 12345u;
    return (s >> 16) % n;
  };
  const char* ports[] = {"80", "443", "25", "119", "53", "8080"};
  for (int i = 0; i < 600; ++i) {
    const unsigned day = 10 + next(5);
    const std::string date = std::to_string(day) + ".03.2001";
    const std::string inside =
        "192.168.7." + std::to_string(1 + next(40)) + ":" + std::to_string(1024 + next(9000)) +
        "/" + std::to_string(1 + next(3));
    const std::string outside = "10.4." + std::to_string(next(5)) + "." +
                                std::to_string(1 + next(5)) + ":" + ports[next(6)] + "/0";
    const bool inbound = next(3) == 0;
    const std::string stamp =
        "Mar " + std::to_string(day) + " " + (next(2) ? "0" : "1") + std::to_string(next(10)) +
        ":00:00";
    log += acctLine(inbound ? outside : inside, inbound ? inside : outside,
                    std::to_string(next(5000)), std::to_string(next(90000)),
                    next(8) == 0 ? "gw2" : "gw1", date, stamp) +
           "\n";
  }
  return log;
}

json runTool(std::vector<std::string> args) {
  loom::StringSink out, err;
  loomtest::FakeNameLookup names;
  loom::HistoryContext ctx{std::move(args), out, err, &names};
  const int status = loom::runHistoryTool(ctx);
  EXPECT_EQ(status, 0) << err.str();
  return json::parse(out.str());
}

TEST(RunToReader, TheReaderGivesTheExportsFiguresOfTheRun) {
  for (const char* level : {"COMPACT", "LONG"}) {
    SCOPED_TRACE(level);
    loomtest::InProcessRun r({});
    const std::string db = r.dir.file("history.db");
    writeFile(r.dir.file("router.log"), generatedLog());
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
