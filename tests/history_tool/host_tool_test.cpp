// loomtabulator-history on the history's host detail, in this process over
// databases written by runs: one host, one group and every group in text,
// JSON and CSV, groups as the sums of their hosts, the period's address
// tables summed by network, --over on each, and the command lines refused.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>

#include "campus.h"
#include "export_check.h"
#include "history_query/history_stop.h"
#include "support/golden.h"

namespace {

using campustest::Campus;
using campustest::runTool;
using campustest::ToolRun;
using json = nlohmann::ordered_json;
using loomtest::readFile;
using loomtest::writeFile;

// Compares with tests/history_tool/golden/<name>; LOOM_UPDATE_GOLDEN=1
// rewrites it instead (review the diff!).
::testing::AssertionResult matchesGolden(const std::string& actual, const std::string& name) {
  return reporttest::matchesGoldenIn("history_tool", actual, name);
}

// `more` is a copy, so the caller's list stays as it was. The status must be 0, which rules out
// runs whose --over finds something: those end with kHistoryOver and have to call runTool
// themselves. A failed expectation does not end the function, so a run without a document goes on
// to json::parse, which throws and fails the test there.
json jsonOf(const Campus& c, std::vector<std::string> more) {
  more.insert(more.end(), {"--format", "json"});
  ToolRun r = runTool(c.args(more));
  EXPECT_EQ(r.status, 0) << r.err.str();
  return json::parse(r.out.str());
}

using Entries = std::vector<std::pair<std::string, double>>;

// Keeps the document's order, so a comparison with an expected list checks the ranking as well as
// the figures. `bytes` names the member to read: with "previous_bytes" the same entries give the
// period before.
Entries entriesOf(const json& list, const char* bytes = "bytes") {
  Entries out;
  for (const json& e : list) out.emplace_back(e["key"], e[bytes]);
  return out;
}

TEST(HistoryHosts, AHostsAndAGroupsFiguresOfTheStoredDays) {
  Campus c;
  struct Case {
    std::vector<std::string> args;
    const char* format;
    const char* name;
    // Bytes as seen from the host or group: what it sent and what it received, in the period and
    // in the one before. Their sum is the expected total, so the totals need no field.
    double sent, received, previousSent, previousReceived;
    Entries partners;
    // Bytes of partners that have no entry of their own in `partners`. Together with the listed
    // ones they make up the total.
    double otherPartners;
    Entries hosts;  // a group's
  };
  const Case cases[] = {
      {{"--host", "192.168.1.10"}, "loomtabulator-history-host", "192.168.1.10", 3600, 1200, 700,
       0, {{"10.1.1.1", 4000}, {"10.3.3.3", 600}}, 200, {}},
      {{"--host", "192.168.1.70"}, "loomtabulator-history-host", "192.168.1.70", 4500, 0, 0, 300,
       {{"10.1.1.1", 4000}, {"10.2.2.2", 500}}, 0, {}},
      {{"--group", "office"}, "loomtabulator-history-group", "office", 8100, 1200, 700, 300,
       {{"10.1.1.1", 8000}, {"10.3.3.3", 600}, {"10.2.2.2", 500}}, 200,
       {{"192.168.1.10", 4800}, {"192.168.1.70", 4500}}},
      {{"--group", "lab"}, "loomtabulator-history-group", "lab", 4500, 0, 0, 300,
       {{"10.1.1.1", 4000}, {"10.2.2.2", 500}}, 0, {{"192.168.1.70", 4500}}},
      {{"--group", "ungrouped"}, "loomtabulator-history-group", "ungrouped", 200, 0, 0, 0,
       {{"192.168.1.10", 200}}, 0, {{"192.168.1.200", 200}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const json j = jsonOf(c, k.args);
    EXPECT_EQ(j["format"], k.format);
    EXPECT_EQ(j["format_version"], 1);
    EXPECT_EQ(j["router"], "gw1");
    // A case without expected hosts is a --host case, so its subject is read from "host" and the
    // list of hosts is not looked at. A new group case therefore needs at least one host in
    // `hosts`.
    EXPECT_EQ(j[k.hosts.empty() ? "host" : "group"], k.name);
    EXPECT_EQ(j["sent_bytes"], k.sent);
    EXPECT_EQ(j["received_bytes"], k.received);
    EXPECT_EQ(j["total_bytes"], k.sent + k.received);
    EXPECT_EQ(j["previous_sent_bytes"], k.previousSent);
    EXPECT_EQ(j["previous_received_bytes"], k.previousReceived);
    EXPECT_EQ(entriesOf(j["partners"]), k.partners);
    EXPECT_EQ(j["other_partners_bytes"], k.otherPartners);
    // The member is left out when no day lacks its detail, rather than written as 0.
    EXPECT_FALSE(j.contains("days_without_detail"));
    if (!k.hosts.empty()) {
      EXPECT_EQ(entriesOf(j["hosts"]), k.hosts);
    }
    // Every step of the period, the hours and the services sum to the host.
    double steps = 0, hours = 0, services = 0;
    for (const json& s : j["periods"]) steps += s["bytes"].get<double>();
    for (const json& h : j["hours"]) hours += h.get<double>();
    for (const json& s : j["services"]) services += s["bytes"].get<double>();
    // Checked before the sums, as a step list of the wrong length could still add up to the right
    // total.
    EXPECT_EQ(j["periods"].size(), 31u);
    EXPECT_EQ(steps, k.sent + k.received);
    EXPECT_EQ(hours, k.sent + k.received);
    EXPECT_EQ(services, k.sent + k.received);
  }
  // The previous period's bytes of a partner.
  const json host = jsonOf(c, {"--host", "192.168.1.10"});
  // The first partner is 10.1.1.1. Its 700 bytes are the host's whole traffic of the previous
  // period, 700 sent and 0 received.
  EXPECT_EQ(host["partners"][0]["previous_bytes"], 700);
  // The share is of the host's total in both directions: 4000 / 4800 = 0.8333. The document is an
  // ordered_json, so the order of the members counts in this comparison too.
  EXPECT_EQ(host["services"][0], json::parse(R"({"service":"443","name":"HTTPS","bytes":4000,
                                               "share":0.8333333333333334})"));
}

TEST(HistoryHosts, GoldenDocuments) {
  Campus c;
  struct Case {
    std::vector<std::string> args;
    const char* golden;
  };
  // Each output format appears here, and the options differ from case to case, so a change of
  // layout shows up in the golden file of that format. A change of the campus data alters these
  // files too.
  const Case cases[] = {
      {{"--host", "192.168.1.10", "--by", "week"}, "host.txt"},
      {{"--group", "office", "--by", "month", "--format", "json"}, "group.json"},
      {{"--groups", "--by", "month", "--top", "1", "--over", "4400"}, "groups.txt"},
      {{"--groups", "--by", "month", "--format", "csv"}, "groups.csv"},
  };
  for (const Case& k : cases) {
    ToolRun r = runTool(c.args(k.args));
    // The --groups case with --over 4400 ends with kHistoryOver, since office has 9300 bytes,
    // while the cases without a limit end with 0. The bound lets both through and still fails on a
    // higher status.
    EXPECT_LE(r.status, loom::kHistoryOver) << r.err.str();
    EXPECT_TRUE(matchesGolden(r.out.str(), k.golden));
  }
}

// A group is the sum of its hosts, and a host of two groups counts in
// each; every group's hosts with the ungrouped ones are every local host.
TEST(HistoryHosts, GroupsAreTheSumsOfTheirHosts) {
  Campus c;
  // The large --top keeps the host lists uncut. With a shorter list the sums below would miss the
  // hosts cut off, and host_count would differ from the list's length.
  const json groups = jsonOf(c, {"--groups", "--top", "1000"});
  EXPECT_EQ(groups["format"], "loomtabulator-history-groups");
  std::vector<std::string> names;
  std::map<std::string, int> seen;
  for (const json& g : groups["groups"]) {
    SCOPED_TRACE(g["group"].get<std::string>());
    names.push_back(g["group"].get<std::string>());
    double sent = 0, received = 0;
    for (const json& h : g["hosts"]) {
      const json host = jsonOf(c, {"--host", h["key"].get<std::string>()});
      sent += host["sent_bytes"].get<double>();
      received += host["received_bytes"].get<double>();
      // The group's document and the host's own must agree on the host's total, not just on the
      // sum over the group.
      EXPECT_EQ(h["bytes"], host["total_bytes"]);
      // Counts in how many groups a host is listed. This is compared once the loop has gone
      // through all groups.
      ++seen[h["key"].get<std::string>()];
    }
    // These are sums of separate --host runs, so a host's bytes count in full for a group even
    // where its partner belongs to the same group or to another.
    EXPECT_EQ(g["sent_bytes"], sent);
    EXPECT_EQ(g["received_bytes"], received);
    EXPECT_EQ(g["host_count"], g["hosts"].size());
    // The same figures as --group.
    const json one = jsonOf(c, {"--group", g["group"].get<std::string>()});
    EXPECT_EQ(one["sent_bytes"], g["sent_bytes"]);
    EXPECT_EQ(one["received_bytes"], g["received_bytes"]);
    EXPECT_EQ(one["periods"], g["periods"]);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"office", "lab", "ungrouped"}));
  EXPECT_EQ(seen, (std::map<std::string, int>{
                      {"192.168.1.10", 1}, {"192.168.1.70", 2}, {"192.168.1.200", 1}}));
}

TEST(HistoryHosts, CsvReadsBackAsTheJsonDocument) {
  Campus c;
  for (const std::vector<std::string>& subject :
       {std::vector<std::string>{"--host", "192.168.1.10"}, {"--group", "office"}}) {
    std::vector<std::string> csvArgs = subject;
    // Any traffic is over a limit of 1 byte, so the CSV gets its "over" row and the run ends with
    // kHistoryOver. The JSON run below goes without --over because jsonOf insists on status 0.
    csvArgs.insert(csvArgs.end(), {"--format", "csv", "--over", "1"});
    ToolRun csv = runTool(c.args(csvArgs));
    EXPECT_EQ(csv.status, loom::kHistoryOver);
    const json j = jsonOf(c, subject);
    const auto records = exportcheck::readCsv(csv.out.str());
    // Stops here if the text does not parse as CSV, as the records are dereferenced from the next
    // line on.
    ASSERT_TRUE(records) << csv.out.str();
    EXPECT_EQ((*records)[0], (std::vector<std::string>{"subject", "key", "name", "sent_bytes",
                                                        "received_bytes", "bytes", "share",
                                                        "previous_bytes", "row"}));
    // Rows by their kind, which is the last column, "row". Within a kind they keep the order of
    // the file, so they can be compared by index with the arrays of the JSON document.
    std::map<std::string, std::vector<std::vector<std::string>>> byKind;
    for (std::size_t i = 1; i < records->size(); ++i) {
      // The width must hold before column 8 is read, so this is an ASSERT and not an EXPECT.
      ASSERT_EQ((*records)[i].size(), 9u);
      EXPECT_EQ((*records)[i][0], subject[1]);
      byKind[(*records)[i][8]].push_back((*records)[i]);
    }
    // A missing kind gives an empty list here, and at(0) then throws, which fails the test instead
    // of reading past the end.
    const auto& total = byKind["total"].at(0);
    // dump() gives the number as JSON text, so the two formats must agree in the way they write a
    // figure, not only in its value.
    EXPECT_EQ(total[3], j["sent_bytes"].dump());
    EXPECT_EQ(total[4], j["received_bytes"].dump());
    EXPECT_EQ(total[5], j["total_bytes"].dump());
    // Equal lengths are required first, since the loop indexes the CSV rows by the JSON document's
    // count.
    ASSERT_EQ(byKind["period"].size(), j["periods"].size());
    for (std::size_t i = 0; i < j["periods"].size(); ++i) {
      EXPECT_EQ(byKind["period"][i][1], j["periods"][i]["start"]);
      EXPECT_EQ(byKind["period"][i][3], j["periods"][i]["sent_bytes"].dump());
      EXPECT_EQ(byKind["period"][i][4], j["periods"][i]["received_bytes"].dump());
    }
    EXPECT_EQ(byKind["hour"].size(), 24u);
    ASSERT_EQ(byKind["service"].size(), j["services"].size());
    EXPECT_EQ(byKind["service"][0][2], "HTTPS");
    std::vector<std::vector<std::string>> partners;
    for (const json& e : j["partners"]) {
      // A partner row leaves name, sent_bytes and received_bytes empty: a partner has one figure
      // for both directions, in the "bytes" column.
      partners.push_back({subject[1], e["key"], "", "", "", e["bytes"].dump(), e["share"].dump(),
                          e["previous_bytes"].dump(), "partner"});
    }
    EXPECT_EQ(byKind["partner"], partners);
    EXPECT_EQ(byKind["other_partners"].at(0)[5], j["other_partners_bytes"].dump());
    // Rows of hosts belong to a group. For a single host there must be none.
    EXPECT_EQ(byKind["host"].size(), subject[0] == "--group" ? j["hosts"].size() : 0u);
    // The limit is held against the subject as a whole, so there is one row, and its bytes are the
    // total of both directions.
    ASSERT_EQ(byKind["over"].size(), 1u);
    EXPECT_EQ(byKind["over"][0][5], j["total_bytes"].dump());
  }
}

// --prefix sums the period's address tables by network before the top is
// taken, the period before too; a key that is no address stays as it is.
TEST(HistoryPrefix, AddressTablesByNetwork) {
  Campus c;
  c.write({campustest::dayOf("2024-01-25", {{"gw-internal", "10.1.1.1", "443", 1, 50},
                                            {"192.168.001.005", "10.1.1.1", "443", 1, 40}})});
  struct Case {
    const char* prefix;
    Entries sources, sourcesBefore, destinations, destinationsBefore;
  };
  const Case cases[] = {
      {"24",
       {{"192.168.1.0/24", 8300}, {"10.1.1.0/24", 1000}, {"gw-internal", 50},
        {"192.168.001.005", 40}},
       {{"192.168.1.0/24", 700}, {"10.1.1.0/24", 0}, {"gw-internal", 0}, {"192.168.001.005", 0}},
       {{"10.1.1.0/24", 7090}, {"192.168.1.0/24", 1200}, {"10.3.3.0/24", 600},
        {"10.2.2.0/24", 500}},
       {{"10.1.1.0/24", 700}, {"192.168.1.0/24", 300}, {"10.3.3.0/24", 0}, {"10.2.2.0/24", 0}}},
      {"8",
       {{"192.0.0.0/8", 8300}, {"10.0.0.0/8", 1000}, {"gw-internal", 50}, {"192.168.001.005", 40}},
       {{"192.0.0.0/8", 700}, {"10.0.0.0/8", 300}, {"gw-internal", 0}, {"192.168.001.005", 0}},
       {{"10.0.0.0/8", 8190}, {"192.0.0.0/8", 1200}},
       {{"10.0.0.0/8", 700}, {"192.0.0.0/8", 300}}},
      {"32",
       {{"192.168.1.70/32", 4500}, {"192.168.1.10/32", 3600}, {"10.1.1.1/32", 1000},
        {"192.168.1.200/32", 200}},
       {{"192.168.1.70/32", 0}, {"192.168.1.10/32", 700}, {"10.1.1.1/32", 0},
        {"192.168.1.200/32", 0}},
       {{"10.1.1.1/32", 7090}, {"192.168.1.10/32", 1200}, {"10.3.3.3/32", 600},
        {"10.2.2.2/32", 500}},
       {{"10.1.1.1/32", 700}, {"192.168.1.10/32", 0}, {"10.3.3.3/32", 0}, {"10.2.2.2/32", 0}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.prefix);
    const json j = jsonOf(c, {"--prefix", k.prefix, "--top", "4"});
    EXPECT_EQ(j["prefix"], std::atoi(k.prefix));
    // Table 0 holds the sources, table 1 the destinations and table 2 the interfaces. The lists
    // are compared in order, so a network must be ranked by its summed bytes and not by those of
    // its largest address.
    EXPECT_EQ(entriesOf(j["tables"][0]["entries"]), k.sources);
    EXPECT_EQ(entriesOf(j["tables"][0]["entries"], "previous_bytes"), k.sourcesBefore);
    EXPECT_EQ(entriesOf(j["tables"][1]["entries"]), k.destinations);
    EXPECT_EQ(entriesOf(j["tables"][1]["entries"], "previous_bytes"), k.destinationsBefore);
    // The interfaces are no addresses.
    EXPECT_EQ(entriesOf(j["tables"][2]["entries"]), (Entries{{"1", 9390}}));
  }
  ToolRun text = runTool(c.args({"--prefix", "24", "--top", "2"}));
  EXPECT_NE(text.out.str().find("Top 2 by source network (/24):\n"), std::string::npos);
  EXPECT_NE(text.out.str().find("Top 2 by destination network (/24):\n"), std::string::npos);
  EXPECT_FALSE(jsonOf(c, {}).contains("prefix"));
}

// --over on whatever is reported: the host's or group's sent and received
// bytes, every group, the source networks. Status 3 when anything is over.
TEST(HistoryOver, HostsGroupsAndNetworks) {
  Campus c;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {{"--host", "192.168.1.10", "--over", "4K"}, 3, {"192.168.1.10"}},
      {{"--host", "192.168.1.10", "--over", "4800"}, 0, {}},
      {{"--group", "office", "--over", "9000"}, 3, {"office"}},
      {{"--group", "lab", "--over", "9000"}, 0, {}},
      {{"--groups", "--over", "4400"}, 3, {"office", "lab"}},
      {{"--groups", "--over", "1G"}, 0, {}},
      {{"--prefix", "24", "--over", "5000"}, 3, {"192.168.1.0/24"}},
      {{"--prefix", "24", "--over", "999"}, 3, {"192.168.1.0/24", "10.1.1.0/24"}},
      {{"--prefix", "24", "--over", "8300"}, 0, {}},
      // No single address is over 5000 bytes.
      {{"--over", "5000"}, 0, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.args[0] + " " + k.args.back());
    std::vector<std::string> args = k.args;
    args.insert(args.end(), {"--format", "json"});
    ToolRun r = runTool(c.args(args));
    EXPECT_EQ(r.status, k.status) << r.err.str();
    const json j = json::parse(r.out.str());
    std::vector<std::string> keys;
    // "over" has to be there, if only as an empty list, whenever --over is given: `j` is const,
    // and reading does not add a missing member to a const document.
    for (const json& e : j["over"]) keys.push_back(e["key"]);
    EXPECT_EQ(keys, k.keys);
  }
  ToolRun r = runTool(c.args({"--host", "192.168.1.10", "--over", "4K"}));
  // The text shows the limit in bytes with a dot between the thousands, so 4K reads as 4.096.
  EXPECT_NE(r.out.str().find("Host traffic over 4.096 Bytes: 1\n"), std::string::npos);
  r = runTool(c.args({"--prefix", "24", "--over", "5000"}));
  EXPECT_NE(r.out.str().find("Source networks over 5.000 Bytes: 1\n"), std::string::npos);
}

TEST(HistoryHosts, WrongCommandLinesAndGroups) {
  Campus c;
  loomtest::TempDir dir;
  const std::string broken = dir.file("broken.conf");
  // The database is a good one, so the length "33x" is the one thing these configurations can be
  // refused for.
  writeFile(broken, "HISTORY_DATABASE = " + c.db + "\nHOST_GROUPS = office=192.168.1.0/33x\n");
  const std::string none = dir.file("none.conf");
  writeFile(none, "HISTORY_DATABASE = " + c.db + "\n");
  struct Case {
    std::vector<std::string> args;
    std::string message;
    // Whether the usage text follows the message. It does for options that are malformed or do not
    // go together, and does not for an unknown group or a HOST_GROUPS that cannot be read, though
    // the status is the same.
    bool usage;
  };
  // 7 and 33 lie just outside the accepted 8 to 32, and 24x checks that a number with something
  // after it is not read as 24. The unknown groups come once with a configuration that has groups,
  // once with one that has none and once without a configuration, as the message differs in each.
  const Case cases[] = {
      {c.args({"--prefix", "7"}), "Option --prefix takes a prefix length from 8 to 32: 7\n", true},
      {c.args({"--prefix", "33"}), "Option --prefix takes a prefix length from 8 to 32: 33\n",
       true},
      {c.args({"--prefix", "24x"}), "Option --prefix takes a prefix length from 8 to 32: 24x\n",
       true},
      {c.args({"--prefix"}), "Option --prefix requires an argument\n", true},
      {c.args({"--host", ""}), "Option --host requires an address\n", true},
      {c.args({"--group", ""}), "Option --group requires a group's name\n", true},
      {c.args({"--site", ""}), "Option --site requires a directory\n", true},
      {c.args({"--host", "192.168.1.10", "--groups"}),
       "Choose one of --host, --group and --groups\n", true},
      {c.args({"--group", "lab", "--host", "192.168.1.10"}),
       "Choose one of --host, --group and --groups\n", true},
      {c.args({"--groups", "--prefix", "24"}),
       "Option --prefix sums the period's address tables: not with --host, --group or --groups\n",
       true},
      {c.args({"--host", "192.168.1.10", "--site", dir.file("site")}),
       "Options --dashboard and --site write the period's pages: not with --host, --group or "
       "--groups\n",
       true},
      {c.args({"--group", "office", "--dashboard", dir.file("page.html")}),
       "Options --dashboard and --site write the period's pages: not with --host, --group or "
       "--groups\n",
       true},
      {c.args({"--group", "kitchen"}),
       "There is no group \"kitchen\" in HOST_GROUPS of " + c.config +
           "; the groups are \"office\", \"lab\", \"ungrouped\"\n",
       false},
      {{"--database", c.db, "--group", "office"},
       "There is no group \"office\" in HOST_GROUPS (no configuration is read); the groups are "
       "\"ungrouped\"\n",
       false},
      {{"-c", none, "--group", "office"},
       "There is no group \"office\" in HOST_GROUPS of " + none +
           "; the groups are \"ungrouped\"\n",
       false},
      {{"-c", broken, "--groups"},
       "Error: HOST_GROUPS of " + broken + " is not NAME=NETWORK, ...: \"office=192.168.1.0/33x\": "
       "not a network (a.b.c.d/len or a.b.c.d:m.m.m.m)\n",
       false},
      {{"-c", broken, "--site", dir.file("site")},
       "Error: HOST_GROUPS of " + broken + " is not NAME=NETWORK, ...: \"office=192.168.1.0/33x\": "
       "not a network (a.b.c.d/len or a.b.c.d:m.m.m.m)\n",
       false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    ToolRun r = runTool(k.args);
    EXPECT_EQ(r.status, loom::kHistoryUsage);
    // Compares the start alone, because the usage text may follow the message.
    EXPECT_EQ(r.err.str().substr(0, k.message.size()), k.message);
    EXPECT_EQ(r.err.str().find("Usage: loomtabulator-history") != std::string::npos, k.usage);
    EXPECT_EQ(r.out.str(), "");
  }
  // The refusal must come before anything is written, so neither the directory nor the page may
  // exist after the runs above.
  EXPECT_FALSE(loomtest::fileExists(dir.file("site")));
  EXPECT_FALSE(loomtest::fileExists(dir.file("page.html")));
  // Without groups every host is ungrouped; a broken HOST_GROUPS does not
  // stop the period's report or a host's, which read no group.
  ToolRun ungrouped = runTool({"--database", c.db, "--groups", "--format", "json"});
  EXPECT_EQ(json::parse(ungrouped.out.str())["groups"].size(), 1u);
  ToolRun period = runTool({"-c", broken, "--router", "gw1"});
  EXPECT_EQ(period.status, 0) << period.err.str();
  ToolRun host = runTool({"-c", broken, "--router", "gw1", "--host", "192.168.1.10"});
  EXPECT_EQ(host.status, 0) << host.err.str();
}

// Days stored without host detail (retention dropped it, or a release
// before it wrote them) are left out of the figures, and the documents say
// how many.
TEST(HistoryHosts, DaysWithoutDetailAreNamed) {
  Campus c;
  // Thirty days kept back from 2024-02-09: 2024-01-02 loses its detail.
  c.write({campustest::dayOf("2024-02-09", {{"192.168.1.10", "10.1.1.1", "443", 1, 9}})}, 30);
  // The day written on 2024-02-09 serves to move the retention on. The host's sent bytes fall from
  // 3600 to 600 as the figures of 2024-01-02 drop out, and that day is counted as one without
  // detail.
  const json j = jsonOf(c, {"--host", "192.168.1.10"});
  EXPECT_EQ(j["days_without_detail"], 1);
  EXPECT_EQ(j["sent_bytes"], 600);
  EXPECT_EQ(jsonOf(c, {"--groups"})["days_without_detail"], 1);
  ToolRun text = runTool(c.args({"--group", "office"}));
  EXPECT_NE(text.out.str().find("\nNote: 1 day of the period was stored without host detail"),
            std::string::npos)
      << text.out.str();
}

// A group's name is the configuration's text: the text reports show its
// control bytes escaped, never send them to the terminal.
TEST(HistoryHosts, ControlBytesOfGroupNamesAreShownEscaped) {
  // The name holds an escape sequence that sets a terminal's window title: ESC ] 0 ; the text,
  // then BEL. When changing it, mind that \x takes in as many hex digits as follow, so the
  // character after \x1b or \x07 must not be one.
  Campus c("o\x1b]0;owned\x07=192.168.1.0/25");
  // --group is given the raw bytes, so the lookup works on the configured name itself and the
  // escaping is a matter of output.
  for (const std::vector<std::string>& more :
       {std::vector<std::string>{"--groups"}, {"--group", "o\x1b]0;owned\x07"}}) {
    ToolRun r = runTool(c.args(more));
    ASSERT_EQ(r.status, 0) << r.err.str();
    // The expected text has a backslash and the letters u001b in it, not the control byte. The two
    // checks below then look for a raw byte anywhere in the report, headings included.
    EXPECT_NE(r.out.str().find("o\\u001b]0;owned\\u0007"), std::string::npos) << r.out.str();
    EXPECT_EQ(r.out.str().find('\x1b'), std::string::npos);
    EXPECT_EQ(r.out.str().find('\x07'), std::string::npos);
  }
}

}  // namespace
