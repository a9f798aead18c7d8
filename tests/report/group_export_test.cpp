// HOST_GROUPS in the run's documents: the exports and the dashboard list
// each group's sent and received bytes (a host of two groups in both, the
// local hosts of none as "ungrouped"); everything else, and the reports,
// stay byte for byte what they are without groups.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "support/test_support.h"

namespace {

using json = nlohmann::ordered_json;
using loomtest::acctLine;
using loomtest::ConfiguredRun;
using loomtest::readFile;

std::string groupLog() {
  std::string log;
  for (const std::string& l :
       {acctLine("192.168.1.5:1025/3", "8.8.8.8:80/0", "60", "40"),         // both groups
        acctLine("8.8.8.8:443/0", "192.168.1.50:2000/3", "600", "400"),     // lan
        acctLine("172.16.5.5:22/2", "172.16.9.9:5000/4", "4", "6"),         // servers, none
        acctLine("172.16.9.9:5000/4", "8.8.4.4:53/0", "1", "0")}) {         // none
    log += l + "\n";
  }
  return log;
}

struct Documents {
  std::string text, html, json, csv, dashboard;
};

Documents runWith(const std::string& groups) {
  ConfiguredRun run("NETS_TO_ACCOUNT = 192.168.1.0/24, 172.16.0.0/16\nOUTPUT_FORMAT = BOTH\n" +
                        groups,
                    groupLog());
  // The export names need the run's directory, which is known once the run object exists, so they
  // are appended to the configuration afterwards.
  const std::string dir = run.r.dir.file("");
  std::string conf = readFile(run.configPath) + "OUTPUT_JSON_FILENAME = " + dir + "r.json\n" +
                     "OUTPUT_CSV_FILENAME = " + dir + "r.csv\n" +
                     "OUTPUT_DASHBOARD_FILENAME = " + dir + "r.dash.html\n";
  loomtest::writeFile(run.configPath, conf);
  // EXPECT rather than ASSERT, because ASSERT needs a function that returns void.
  EXPECT_EQ(run.run(), 0) << run.r.err.str();
  // The two runs name their logs in directories of their own.
  auto read = [&dir](const std::string& path) {
    std::string text = readFile(path);
    // Each pass replaces one occurrence, and the loop ends because the replacement does not
    // contain the directory again.
    for (std::size_t at; (at = text.find(dir)) != std::string::npos;) {
      text.replace(at, dir.size(), "DIR/");
    }
    return text;
  };
  return Documents{read(run.textReport), read(run.htmlReport), read(dir + "r.json"),
                   read(dir + "r.csv"), read(dir + "r.dash.html")};
}

TEST(GroupExport, GroupsInTheExportsAndTheDashboardOnly) {
  const Documents without = runWith("");
  const Documents with = runWith(
      "HOST_GROUPS = servers=192.168.1.0/28, lan=192.168.1.0/24, servers=172.16.5.0/24\n");

  EXPECT_EQ(with.text, without.text);
  EXPECT_EQ(with.html, without.html);

  json doc = json::parse(with.json);
  EXPECT_EQ(doc["groups"], json::parse(R"([
      {"group":"servers","sent":110,"received":0},
      {"group":"lan","sent":100,"received":1000},
      {"group":"ungrouped","sent":1,"received":10}])"));
  doc.erase("groups");
  EXPECT_EQ(doc, json::parse(without.json));
  EXPECT_EQ(json::parse(without.json).count("groups"), 0u);

  const std::string rows =
      "group,servers,,,,110,,group_sent\r\ngroup,servers,,,,0,,group_received\r\n"
      "group,lan,,,,100,,group_sent\r\ngroup,lan,,,,1000,,group_received\r\n"
      "group,ungrouped,,,,1,,group_sent\r\ngroup,ungrouped,,,,10,,group_received\r\n";
  // Keeps the unsigned subtractions below from wrapping round when the file is too short.
  ASSERT_GE(with.csv.size(), rows.size());
  EXPECT_EQ(with.csv.substr(with.csv.size() - rows.size()), rows);
  EXPECT_EQ(with.csv.substr(0, with.csv.size() - rows.size()), without.csv);

  const std::size_t from = with.dashboard.find("<figure id=\"groups\">");
  ASSERT_NE(from, std::string::npos);
  // The 10 is the length of the closing tag with its newline, so the cut takes the whole figure
  // and nothing after it.
  const std::size_t to = with.dashboard.find("</figure>\n", from) + 10;
  const std::string figure = with.dashboard.substr(from, to - from);
  EXPECT_NE(figure.find("<td class=\"name\">lan"), std::string::npos) << figure;
  EXPECT_NE(figure.find("<td class=\"num\">1.000</td>"), std::string::npos) << figure;
  EXPECT_EQ(std::string(with.dashboard).erase(from, to - from), without.dashboard);
}

// A CSV file alone carries the groups too.
TEST(GroupExport, CsvWithoutJson) {
  ConfiguredRun run("NETS_TO_ACCOUNT = 192.168.1.0/24\nHOST_GROUPS = lan=192.168.1.0/25\n",
                    groupLog());
  loomtest::writeFile(run.configPath, readFile(run.configPath) + "OUTPUT_CSV_FILENAME = " +
                                          run.r.dir.file("r.csv") + "\n");
  ASSERT_EQ(run.run(), 0);
  const std::string csv = readFile(run.r.dir.file("r.csv"));
  EXPECT_NE(csv.find("day,15.01.1999,,,,1100,,day\r\n"
                     "group,lan,,,,100,,group_sent\r\ngroup,lan,,,,1000,,group_received\r\n"
                     "group,ungrouped,,,,0,,group_sent\r\n"
                     "group,ungrouped,,,,0,,group_received\r\n"),
            std::string::npos)
      << csv;
}

}  // namespace
