// loomtabulator-history as a whole, in this process over real databases:
// the command line and its statuses, the configuration and the router it
// names, empty periods, --over for quota checks, the JSON contract read
// back by a real parser, the CSV file read back by a strict reader, the
// text report and the dashboard page.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <unistd.h>

#include "export_check.h"
#include "history_database.h"
#include "history_query/history_stop.h"
#include "history_query/iso_day.h"
#include "history_tool/byte_amount.h"
#include "history_tool/history_tool.h"
#include "support/fake_name_lookup.h"
#include "support/golden.h"
#include "support/scoped_env.h"
#include "tool_run.h"

namespace {

using historytest::TestDatabase;
using json = nlohmann::ordered_json;
using loomtest::readFile;
using loomtest::writeFile;

using historytooltest::ToolRun;

// The period documents name a service of each protocol.
ToolRun runTool(std::vector<std::string> args) {
  // The lookup knows 443 for tcp and 53 for udp only, so both names appearing in a report shows
  // that a service is looked up under either protocol. Port 40000 is left out on purpose of the
  // table, which makes it the service without a name in the tests below.
  return historytooltest::runTool(std::move(args),
                                  {{{443, "tcp"}, "https"}, {{53, "udp"}, "domain"}});
}

// Compares with tests/history_tool/golden/<name>; LOOM_UPDATE_GOLDEN=1
// rewrites it instead (review the diff!).
::testing::AssertionResult matchesGolden(const std::string& actual, const std::string& name) {
  // The first argument picks the directory of this suite's golden files, so a name such as
  // "office.json" needs no path at the call.
  return reporttest::matchesGoldenIn("history_tool", actual, name);
}

// Two routers; gw1 has a January 2024 and a December 2023 to compare with.
struct Office {
  // The numbers are chosen to add up: on 2024-01-02 the addresses, interfaces, hours and services
  // each sum to 4000, on 2024-01-20 to 5000. January of gw1 is therefore 9000 bytes in each view.
  // Changing one number here means changing its siblings, the expectations below and the golden
  // files.
  Office() {
    // The pairs given to day() are the source addresses; keys[1], keys[2] and keys[3] then hold
    // destination addresses, source interfaces and destination interfaces, the order in which the
    // JSON document lists its tables.
    loom::DayHistory a = historytest::day("2024-01-02", {{"192.168.1.10", 3000}, {"192.168.1.20", 1000}});
    a.keys[1] = {{"10.1.2.3", 2500}, {"10.9.9.9", 1500}};
    a.keys[2] = {{"1", 4000}};
    a.keys[3] = {{"2", 4000}};
    a.hours[9] = 3000;
    a.hours[14] = 1000;
    a.services = {{"443", 2500}, {"53", 500}, {"40000", 1000}};
    db.addDay("gw1", a);
    loom::DayHistory b = historytest::day("2024-01-20", {{"192.168.1.20", 5000}});
    b.keys[1] = {{"10.1.2.3", 5000}};
    b.keys[2] = {{"1", 5000}};
    b.keys[3] = {{"2", 5000}};
    b.hours[23] = 5000;
    b.services = {{"443", 5000}};
    db.addDay("gw1", b);
    db.addDay("gw1", historytest::day("2023-12-24", {{"192.168.1.10", 700}}));
    // A second router makes a run without a router's name ambiguous. Its 99 bytes must never show
    // up in the sums of gw1.
    db.addDay("gw2", historytest::day("2024-01-05", {{"172.16.0.1", 99}}));
  }
  std::vector<std::string> args(std::vector<std::string> more) const {
    // The database and the router come first, so each test adds only the options it is about;
    // without --router the tool would stop at the two routers.
    std::vector<std::string> a{"--database", db.path, "--router", "gw1"};
    a.insert(a.end(), more.begin(), more.end());
    return a;
  }
  // Tests may add days or run SQL on this member after the constructor, but before the run that is
  // to see the change.
  TestDatabase db;
};

TEST(HistoryCommandLine, WrongCommandLinesEndWithTheUsageText) {
  Office o;
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // An option that follows --top is not taken as its value: "--top --over 5" lacks an argument.
  // Likewise "5x" is refused as a whole instead of being read as 5, 31.02.2024 has the right form
  // but is no day of the calendar, and 2024-1-31 is a real day in the wrong form.
  const Case cases[] = {
      {{}, "Name the history database with -c CONFIG or --database FILE\n"},
      {{"--router", "gw1"}, "Name the history database with -c CONFIG or --database FILE\n"},
      {{"--database"}, "Option --database requires an argument\n"},
      {{"--database", o.db.path, "--top", "--over", "5"}, "Option --top requires an argument\n"},
      {{"--database", o.db.path, "--bogus"}, "Unknown argument: --bogus\n"},
      {{"--database", o.db.path, "extra"}, "Unknown argument: extra\n"},
      {{"--database", o.db.path, "--by", "year"}, "Allowed arguments for --by are: day, week or month\n"},
      {{"--database", o.db.path, "--format", "xml"},
       "Allowed arguments for --format are: text, json, csv or prometheus\n"},
      {{"--database", o.db.path, "--top", "0"}, "Option --top takes a number of entries from 1 to 1000000: 0\n"},
      {{"--database", o.db.path, "--top", "5x"}, "Option --top takes a number of entries from 1 to 1000000: 5x\n"},
      {{"--database", o.db.path, "--over", "5X"}, "Option --over takes a byte count, with K, M, G or T: 5X\n"},
      {{"--database", o.db.path, "--from", "31.02.2024"},
       "Option --from takes a day as DD.MM.YYYY or YYYY-MM-DD: 31.02.2024\n"},
      {{"--database", o.db.path, "--to", "2024-1-31"},
       "Option --to takes a day as DD.MM.YYYY or YYYY-MM-DD: 2024-1-31\n"},
      {{"--database", o.db.path, "--from", "2024-02-01", "--to", "31.01.2024"},
       "The period ends before it starts (--from is after --to)\n"},
  };
  for (const Case& c : cases) {
    ToolRun r = runTool(c.args);
    EXPECT_EQ(r.status, loom::kHistoryUsage) << c.message;
    // Only the start is compared because the usage text follows the message; the next check looks
    // for it.
    EXPECT_EQ(r.err.str().substr(0, std::string(c.message).size()), c.message);
    EXPECT_NE(r.err.str().find("Usage: loomtabulator-history"), std::string::npos) << c.message;
    // Standard output stays empty on a wrong command line, so a program reading the report from a
    // pipe gets nothing to misread.
    EXPECT_EQ(r.out.str(), "") << c.message;
  }
}

TEST(HistoryCommandLine, HelpAndVersion) {
  // Asked for, the usage text is the result and goes to standard output with status 0; after a
  // mistake the same text goes to standard error.
  for (const char* option : {"-?", "--help"}) {
    ToolRun r = runTool({option});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.str().find("Usage: loomtabulator-history"), std::string::npos);
    EXPECT_EQ(r.err.str(), "");
  }
  for (const char* option : {"-v", "--version"}) {
    ToolRun r = runTool({option});
    EXPECT_EQ(r.status, 0);
    // LOOM_VERSION_TEXT is a string literal, joined to its neighbours by the compiler, so the test
    // follows the version of the build.
    EXPECT_EQ(r.out.str(), "loomtabulator-history is version " LOOM_VERSION_TEXT "\n");
  }
}

TEST(HistoryCommandLine, ByteAmounts) {
  struct Case {
    const char* text;
    std::optional<double> bytes;
  };
  // Units are powers of 1024 and a fraction is allowed: "1.5M" is 1.5 * 1048576 = 1572864. The
  // result for "0" is a valid amount of zero, to be told apart from nullopt, which stands for text
  // that is no amount. Signs, inner spaces and a second letter after the unit are refused.
  const Case cases[] = {
      {"0", 0},          {"500", 500},   {"2K", 2048},     {"2k", 2048},
      {"1.5M", 1572864}, {"50G", 50.0 * 1024 * 1024 * 1024}, {"1T", 1099511627776.0},
      {"", std::nullopt}, {"K", std::nullopt}, {"-5", std::nullopt}, {"5KB", std::nullopt},
      {"1.2.3", std::nullopt}, {"5 G", std::nullopt},
  };
  // Comparing doubles for equality is fine here, since each expected amount is a whole number that
  // a double holds exactly.
  for (const Case& c : cases) EXPECT_EQ(loom::parseByteAmount(c.text), c.bytes) << c.text;
}

// The order of choice is --router, then BRICK_NAME, then the only router stored. An empty
// BRICK_NAME counts as not set and leads to the question which router is meant, while an empty
// --router is a name like any other and is looked up.
TEST(HistoryRouter, ChosenByOptionConfigurationOrBeingTheOnlyOne) {
  Office o;
  loomtest::TempDir dir;
  struct Case {
    const char* config;  // nullptr: --database
    std::vector<std::string> more;
    int status;
    const char* found;  // in stdout, or in stderr for a stop
  };
  // The trailing remark is part of the test: were it not cut from the value together with the
  // blanks before it, no configuration case would find its database.
  const std::string db = "HISTORY_DATABASE = " + o.db.path + "   # the file\n";
  const Case cases[] = {
      {nullptr, {}, 2, "holds several routers: \"gw1\", \"gw2\". Choose one with --router.\n"},
      {nullptr, {"--router", "gw2"}, 0, "router gw2\n"},
      {"BRICK_NAME = gw2\n", {}, 0, "router gw2\n"},
      {"BRICK_NAME = gw2\n", {"--router", "gw1"}, 0, "router gw1\n"},
      {"BRICK_NAME =\n", {}, 2, "holds several routers"},
      {"BRICK_NAME = gw9\n", {}, 1, "Nothing is stored for router \"gw9\""},
      {nullptr, {"--router", ""}, 1, "Nothing is stored for router \"\""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args;
    if (c.config) {
      // The same file is rewritten for each case, so a case sees its own BRICK_NAME line and none
      // of an earlier one.
      writeFile(dir.file("loom.conf"), db + c.config);
      args = {"-c", dir.file("loom.conf")};
    } else {
      args = {"--database", o.db.path};
    }
    args.insert(args.end(), c.more.begin(), c.more.end());
    ToolRun r = runTool(args);
    EXPECT_EQ(r.status, c.status) << c.found << r.err.str();
    // Both branches give a temporary string; binding it to a const reference keeps it alive to the
    // end of the loop body.
    const std::string& where = c.status == 0 ? r.out.str() : r.err.str();
    EXPECT_NE(where.find(c.found), std::string::npos) << where;
  }

  // The only router needs no name; the empty router (no BRICK_NAME) too.
  TestDatabase single;
  // The empty name is a real router here, stored under "", unlike in the table above where no such
  // router exists and --router "" ends with status 1.
  single.addDay("", historytest::day("2024-03-01", {{"a", 1}}));
  ToolRun r = runTool({"--database", single.path, "--format", "json"});
  ASSERT_EQ(r.status, 0) << r.err.str();
  // The document gives the empty name as an empty string, not as null and not by leaving the key
  // out.
  EXPECT_EQ(json::parse(r.out.str())["router"], "");
}

TEST(HistoryConfiguration, NamesTheDatabaseOrFails) {
  Office o;
  loomtest::TempDir dir;
  writeFile(dir.file("none.conf"), "BRICK_NAME = gw1\n");
  ToolRun r = runTool({"-c", dir.file("none.conf")});
  EXPECT_EQ(r.status, loom::kHistoryUsage);
  // Cuts the first line with its line break. If there were no break, find() would give npos, npos
  // + 1 is 0 and the cut text is empty, so the comparison fails as it should.
  EXPECT_EQ(r.err.str().substr(0, r.err.str().find('\n') + 1),
            "No HISTORY_DATABASE in " + dir.file("none.conf") + ". Name the file with --database.\n");
  // --database beside a configuration without the key.
  r = runTool({"-c", dir.file("none.conf"), "--database", o.db.path});
  // The router still comes from BRICK_NAME in the configuration: with two routers stored, this run
  // could not succeed on --database alone.
  EXPECT_EQ(r.status, 0) << r.err.str();

  // "0" and the empty value name no database, as for loomtabulator.
  for (const char* line :
       {"HISTORY_DATABASE = 0\n", "HISTORY_DATABASE =\n", "HISTORY_DATABASE\n"}) {
    // BRICK_NAME is written after the tested line, so a missing router cannot be the reason for
    // the stop.
    writeFile(dir.file("zero.conf"), std::string(line) + "BRICK_NAME = gw1\n");
    r = runTool({"-c", dir.file("zero.conf")});
    EXPECT_EQ(r.status, loom::kHistoryUsage) << line << r.err.str();
    EXPECT_EQ(r.err.str().substr(0, r.err.str().find('\n') + 1),
              "No HISTORY_DATABASE in " + dir.file("zero.conf") +
                  ". Name the file with --database.\n")
        << line;
  }

  r = runTool({"-c", dir.file("missing.conf")});
  // A file that cannot be read ends with the errno of the failed call as the status and without
  // the usage text, as the command line itself was right.
  EXPECT_EQ(r.status, ENOENT);
  EXPECT_EQ(r.err.str(), "Error: cannot read the configuration file " + dir.file("missing.conf") +
                             ": No such file or directory\n");

  r = runTool({"--database", dir.file("missing.db")});
  EXPECT_EQ(r.status, ENOENT);
  // Only the path is required in the message, not its exact wording.
  EXPECT_NE(r.err.str().find(dir.file("missing.db")), std::string::npos);
}

TEST(SqliteDatabase, NewerSchemaIsRefusedByName) {
  Office o;
  // Raises the stored version one above the highest that is read, 3. The rest of the file stays as
  // it was, so the refusal can come from this number alone.
  o.db.exec("UPDATE meta SET value = '4' WHERE key = 'schema_version'");
  ToolRun r = runTool(o.args({}));
  EXPECT_EQ(r.status, loom::kHistoryFailure);
  EXPECT_EQ(r.err.str(), "Error: the history database " + o.db.path +
                             " has schema version 4; this program reads versions up to 3. A "
                             "newer loomtabulator-history is needed.\n");
  // The version is checked before any of the report is written.
  EXPECT_EQ(r.out.str(), "");
}

TEST(HistoryPeriod, NothingStoredEndsWithStatusOne) {
  Office o;
  struct Case {
    std::vector<std::string> more;
    const char* message;
  };
  // The wording depends on what was asked. With both ends given, the message repeats the period,
  // here the gap between the stored days 2 and 20 January. With one end left open it names the
  // first and last stored day instead, which helps to choose a better period.
  const Case cases[] = {
      {{"--from", "2024-01-03", "--to", "2024-01-19"},
       "Nothing is stored for router \"gw1\" from 2024-01-03 to 2024-01-19 in the history database "},
      {{"--from", "2025-01-01"}, "Nothing is stored for router \"gw1\" in this period: its days are "
                                 "2023-12-24 to 2024-01-20\n"},
      {{"--to", "2023-01-01"}, "Nothing is stored for router \"gw1\" in this period"},
  };
  for (const Case& c : cases) {
    ToolRun r = runTool(o.args(c.more));
    EXPECT_EQ(r.status, loom::kHistoryNothingStored) << c.message;
    EXPECT_EQ(r.err.str().substr(0, std::string(c.message).size()), c.message);
    EXPECT_EQ(r.out.str(), "");
  }
  // With no day at all there is no router to name either, so the message speaks of the database
  // only and comes before any question about --router.
  TestDatabase empty;
  ToolRun r = runTool({"--database", empty.path});
  EXPECT_EQ(r.status, loom::kHistoryNothingStored);
  EXPECT_EQ(r.err.str(), "Nothing is stored in the history database " + empty.path + "\n");
}

TEST(HistoryOver, StatusThreeWhenASourceAddressIsAboveTheLimit) {
  Office o;
  struct Case {
    const char* limit;
    int status;
    std::vector<std::string> keys;
  };
  // January: 192.168.1.20 has 6000 bytes, 192.168.1.10 3000.
  const Case cases[] = {
      {"2999", 3, {"192.168.1.20", "192.168.1.10"}},
      {"3000", 3, {"192.168.1.20"}},
      {"5K", 3, {"192.168.1.20"}},
      {"6000", 0, {}},
      {"1G", 0, {}},
  };
  for (const Case& c : cases) {
    // Status 3 is a finding and no failure: the whole document is written all the same and is
    // parsed below.
    ToolRun r = runTool(o.args({"--from", "01.01.2024", "--to", "31.01.2024", "--over", c.limit,
                                "--format", "json"}));
    EXPECT_EQ(r.status, c.status) << c.limit << r.err.str();
    const json j = json::parse(r.out.str());
    std::vector<std::string> keys;
    // The list is in falling order of bytes. With --over the key "over" is there even when no
    // address is listed, as an empty array; the lookup on a const document relies on that.
    for (const auto& e : j["over"]) keys.push_back(e["key"]);
    EXPECT_EQ(keys, c.keys) << c.limit;
  }
  ToolRun r = runTool(o.args({"--from", "01.01.2024", "--to", "31.01.2024", "--over", "4K"}));
  EXPECT_EQ(r.status, 3);
  // 4K is 4096 bytes; the point in "4.096" separates thousands and is no decimal point.
  EXPECT_NE(r.out.str().find("Source addresses over 4.096 Bytes: 1\n"), std::string::npos);
}

TEST(HistoryJson, TheContract) {
  Office o;
  ToolRun r = runTool(o.args({"--from", "2024-01-01", "--to", "2024-01-31", "--by", "week",
                              "--top", "1", "--format", "json"}));
  ASSERT_EQ(r.status, 0) << r.err.str();
  const json j = json::parse(r.out.str());
  EXPECT_EQ(j["format"], "loomtabulator-history");
  EXPECT_EQ(j["format_version"], 1);
  // The raw string ends right after the opening quote of the version; the macro's text and the
  // closing "\"}" are joined to it, giving one JSON object.
  EXPECT_EQ(j["generator"], json::parse(R"({"name":"LOOMtabulator","version":")" LOOM_VERSION_TEXT "\"}"));
  EXPECT_EQ(j["router"], "gw1");
  EXPECT_EQ(j["from"], "2024-01-01");
  EXPECT_EQ(j["to"], "2024-01-31");
  // 4000 + 5000 of January, without the 700 bytes of December and without gw2.
  EXPECT_EQ(j["total_bytes"], 9000);
  // Without --over the key is missing altogether, which a reader can tell from an empty list, the
  // answer when nobody is above the limit.
  EXPECT_FALSE(j.contains("over"));

  // Weeks from Monday, the first one from the period's first day.
  std::vector<std::pair<std::string, double>> periods;
  // 2024-01-01 is a Monday, so the first week is a whole one; the last covers 29 to 31 January
  // only. Weeks without traffic are listed with 0, so a reader can draw the series without filling
  // gaps.
  for (const auto& p : j["periods"]) periods.emplace_back(p["start"], p["bytes"]);
  EXPECT_EQ(periods, (std::vector<std::pair<std::string, double>>{{"2024-01-01", 4000},
                                                                   {"2024-01-08", 0},
                                                                   {"2024-01-15", 5000},
                                                                   {"2024-01-22", 0},
                                                                   {"2024-01-29", 0}}));
  // Hours are sums over the days of the period and the index is the hour: 9 comes from 2 January,
  // 23 from 20 January.
  ASSERT_EQ(j["hours"].size(), 24u);
  EXPECT_EQ(j["hours"][9], 3000);
  EXPECT_EQ(j["hours"][23], 5000);

  // Services by bytes with the capitalised name, null without one.
  EXPECT_EQ(j["services"], json::parse(R"([
    {"service":"443","name":"HTTPS","bytes":7500,"share":0.8333333333333334},
    {"service":"40000","name":null,"bytes":1000,"share":0.1111111111111111},
    {"service":"53","name":"DOMAIN","bytes":500,"share":0.05555555555555555}])"));

  // --top 1 shortens each of the four tables to one entry, but not the services above, where all
  // three are still listed.
  ASSERT_EQ(j["tables"].size(), 4u);
  const char* names[] = {"source_address", "destination_address", "source_interface",
                         "destination_interface"};
  for (std::size_t t = 0; t < 4; ++t) {
    EXPECT_EQ(j["tables"][t]["table"], names[t]);
    EXPECT_EQ(j["tables"][t]["entries"].size(), 1u);
  }
  // 1000 + 5000 = 6000 of 9000 gives the share; previous_bytes is 0 and not null for an address
  // without traffic in the period before. As ordered_json keeps its members in order, the
  // comparison pins their order too.
  EXPECT_EQ(j["tables"][0]["entries"][0],
            json::parse(R"({"key":"192.168.1.20","bytes":6000,"share":0.6666666666666666,"previous_bytes":0})"));
  // December 2023 is the previous period of January.
  r = runTool(o.args({"--from", "2024-01-01", "--to", "2024-01-31", "--format", "json"}));
  EXPECT_EQ(json::parse(r.out.str())["tables"][0]["entries"][1]["previous_bytes"], 700);
}

TEST(HistoryJson, GoldenDocument) {
  Office o;
  ToolRun r = runTool(o.args({"--from", "2024-01-01", "--to", "2024-01-31", "--by", "month",
                              "--over", "5000", "--format", "json"}));
  EXPECT_EQ(r.status, 3) << r.err.str();
  EXPECT_TRUE(matchesGolden(r.out.str(), "office.json"));
}

TEST(HistoryText, GoldenReport) {
  Office o;
  // The days are given as DD.MM.YYYY here and as YYYY-MM-DD in the JSON golden test, so both
  // spellings are used for a whole report.
  ToolRun r = runTool(o.args({"--from", "01.01.2024", "--to", "31.01.2024", "--by", "week",
                              "--top", "2", "--over", "4K"}));
  EXPECT_EQ(r.status, 3) << r.err.str();
  EXPECT_TRUE(matchesGolden(r.out.str(), "office.txt"));
}

// A key from a spoofed log line may hold a terminal's commands: the text
// reports show every control byte escaped, as JSON spells it, and never
// send one to the terminal.
TEST(HistoryText, ControlBytesOfKeysAndGroupsAreShownEscaped) {
  // ESC ] 0; up to BEL is the sequence that sets a terminal's window title, the plainest case of a
  // key that acts instead of being shown.
  const std::string title = "eth0\x1b]0;owned\x07";
  const std::string shown = "eth0\\u001b]0;owned\\u0007";
  TestDatabase db;
  loom::DayHistory d = historytest::day("2024-01-02", {{"192.168.1.10", 3000}});
  // The literal is split because a hexadecimal escape takes in every hex digit that follows:
  // unsplit, the 2 would belong to the escape.
  d.keys[1] = {{"10.1.2.3\x9b" "2J", 3000}};  // a C1 CSI, as a stray byte
  d.keys[2] = {{title, 3000}};
  // The backslash is doubled in the report, so a key that really holds the characters of an escape
  // cannot be mistaken for an escaped control byte. 0x7F is a control byte above the printable
  // range and needs its own check.
  d.keys[3] = {{"a\\b\x7f", 3000}};
  d.services = {{"443\x1b[2J", 3000}};
  db.addDay("gw1", d);
  ToolRun r = runTool({"--database", db.path});
  ASSERT_EQ(r.status, 0) << r.err.str();
  const std::string text = r.out.str();
  for (const std::string& expected : {shown, std::string("10.1.2.3\\u009b2J"),
                                      std::string("a\\\\b\\u007f"), std::string("443\\u001b[2J")}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  }
  // Goes through the whole report, not only the places where keys were expected: apart from line
  // breaks, only printable ASCII from 0x20 to 0x7E may occur. The cast makes 0x9B count as 155
  // even where char is signed.
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    EXPECT_TRUE(b == '\n' || (b >= 0x20 && b != 0x7F && b < 0x80)) << int(b);
  }
}

TEST(HistoryCsv, ReadsBackAsTheJsonDocument) {
  Office o;
  // Keys that need quoting, and bytes that are not UTF-8 (read as Latin-1).
  loom::DayHistory d = historytest::day("2024-01-03", {{"a,b", 10}, {"say \"hi\"\r\nnow", 20},
                                                       {"M\xFCller", 30}});
  // Three more sources on 3 January with 10, 20 and 30 bytes. The limit of 15 used below puts two
  // of them on the list and leaves "a,b" out.
  o.db.addDay("gw1", d);
  const std::vector<std::string> period{"--from", "2024-01-01", "--to", "2024-01-31", "--over", "15"};
  // Both runs take the same period and limit; a difference between the two documents can then only
  // come from the format.
  std::vector<std::string> csvArgs = period, jsonArgs = period;
  csvArgs.insert(csvArgs.end(), {"--format", "csv"});
  jsonArgs.insert(jsonArgs.end(), {"--format", "json"});
  ToolRun csv = runTool(o.args(csvArgs));
  ToolRun js = runTool(o.args(jsonArgs));
  ASSERT_EQ(csv.status, 3) << csv.err.str();
  // The result is empty when the text breaks the CSV rules, so a quoting mistake stops the test
  // here with the file shown.
  const auto records = exportcheck::readCsv(csv.out.str());
  ASSERT_TRUE(records) << csv.out.str();
  ASSERT_FALSE(records->empty());
  EXPECT_EQ((*records)[0], (std::vector<std::string>{"table", "key", "name", "bytes", "share",
                                                      "previous_bytes", "row"}));
  const json j = json::parse(js.out.str());
  // The last column, "row", tells what kind of record a line is. Sorting by it keeps the order
  // within each kind, which the checks below compare with the order in the JSON document.
  std::map<std::string, std::vector<std::vector<std::string>>> byKind;
  // Starts at 1 because record 0 is the header.
  for (std::size_t i = 1; i < records->size(); ++i) {
    ASSERT_EQ((*records)[i].size(), 7u);
    byKind[(*records)[i][6]].push_back((*records)[i]);
  }
  // A kind that is missing from the file gives an empty list here, as the map creates it on
  // access. The size must match before the loop indexes both sides.
  ASSERT_EQ(byKind["period"].size(), j["periods"].size());
  for (std::size_t i = 0; i < j["periods"].size(); ++i) {
    EXPECT_EQ(byKind["period"][i][1], j["periods"][i]["start"]);
    // Compared as numbers, because the two formats may spell the same amount differently.
    EXPECT_EQ(std::stod(byKind["period"][i][3]), j["periods"][i]["bytes"].get<double>());
  }
  ASSERT_EQ(byKind["hour"].size(), 24u);
  EXPECT_EQ(byKind["hour"][9][1], "9");
  EXPECT_EQ(byKind["hour"][9][3], "3000");
  ASSERT_EQ(byKind["service"].size(), j["services"].size());
  // The share is compared as text with the JSON spelling, so both formats must print the same
  // digits. Column previous_bytes is empty, as a service is not compared with the period before.
  EXPECT_EQ(byKind["service"][0], (std::vector<std::string>{"service", "443", "HTTPS", "7500",
                                                            j["services"][0]["share"].dump(), "", "service"}));
  // The second service is 40000 with 1000 bytes: no name is an empty field here where JSON has
  // null.
  EXPECT_EQ(byKind["service"][1][2], "");
  std::vector<std::vector<std::string>> entries;
  // Rebuilds the expected records from the JSON document, table by table and entry by entry, so
  // that values and order are both checked by one comparison.
  for (const auto& t : j["tables"]) {
    for (const auto& e : t["entries"]) {
      entries.push_back({t["table"], e["key"], "", e["bytes"].dump(), e["share"].dump(),
                         e["previous_bytes"].dump(), "entry"});
    }
  }
  EXPECT_EQ(byKind["entry"], entries);
  std::vector<std::string> overKeys;
  // By bytes: 6000, 3000, 30 and 20. The stray byte 0xFC, read as Latin-1, comes out as the two
  // bytes of its UTF-8 form, and the key with quotes and a line break survives as it was.
  for (const auto& row : byKind["over"]) overKeys.push_back(row[1]);
  EXPECT_EQ(overKeys, (std::vector<std::string>{"192.168.1.20", "192.168.1.10", "M\xC3\xBCller",
                                                "say \"hi\"\r\nnow"}));
  // The last record is ended by CRLF too, like those before it.
  EXPECT_EQ(csv.out.str().substr(csv.out.str().size() - 2), "\r\n");
}

TEST(HistoryDashboard, StandsAloneAndKeepsKeysAsText) {
  Office o;
  // Keys are text from outside, so these two would become elements of the page if they were
  // written unescaped.
  o.db.addDay("gw1", historytest::day("2024-01-04", {{"<script>alert(1)</script>", 9},
                                                     {"<img src=x onerror=alert(1)>", 8}}));
  loomtest::TempDir dir;
  // A limit of 1 byte puts both keys into the list over the limit as well as into the table, so
  // each place that prints a key is covered.
  ToolRun r = runTool(o.args({"--dashboard", dir.file("page.html"), "--over", "1"}));
  ASSERT_EQ(r.status, 3) << r.err.str();
  const std::string page = readFile(dir.file("page.html"));
  ASSERT_FALSE(page.empty());
  // rfind with position 0 tries the start of the text only: it is a test for a prefix.
  EXPECT_EQ(page.rfind("<!DOCTYPE html>\n", 0), 0u);
  // This holds for the keys and for the page itself, which has to work without any script of its
  // own.
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find("<img"), std::string::npos);
  EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  // Nothing is fetched: no source, link, import or address but the SVG
  // namespace's name.
  for (const char* outside : {"src=\"", "href=", "@import", "url(", "<link", "<iframe", "<object"}) {
    // The escaped key keeps its src=x as visible text, which is why the search is for src= with a
    // quote: that finds attributes the page writes itself.
    EXPECT_EQ(page.find(outside), std::string::npos) << outside;
  }
  // The scheme is optional, so addresses that start with // are found too. A match ends before the
  // path, which leaves just the host of the SVG namespace to compare with.
  const std::regex address("(https?:)?//[A-Za-z0-9.-]+");
  for (auto it = std::sregex_iterator(page.begin(), page.end(), address); it != std::sregex_iterator(); ++it) {
    EXPECT_EQ(it->str(), "http://www.w3.org") << it->str();
  }
  // Every day of the period, the hours, services, four tables and the list over the limit.
  for (const char* id : {"id=\"days\"", "id=\"hours\"", "id=\"services\"", "id=\"top-source-address\"",
                         "id=\"top-destination-interface\"", "id=\"over\""}) {
    EXPECT_NE(page.find(id), std::string::npos) << id;
  }
  // Without --from and --to the period runs from the first to the last stored day, and a day
  // without traffic such as 25 December is listed with 0 Bytes.
  EXPECT_NE(page.find("<desc id=\"days-desc\">24.12.2023: 700 Bytes; 25.12.2023: 0 Bytes"), std::string::npos);

  // A missing directory is not created; the error of the failed write becomes the status.
  ToolRun bad = runTool(o.args({"--dashboard", dir.file("no/such/dir/page.html")}));
  EXPECT_EQ(bad.status, ENOENT);
  EXPECT_EQ(bad.err.str(), "Error: cannot write the dashboard page " + dir.file("no/such/dir/page.html") +
                               ": No such file or directory\n");
}

TEST(HistoryDashboard, NeverWritesOverTheDatabaseOrTheConfiguration) {
  Office o;
  loomtest::TempDir dir;
  const std::string dbDir = o.db.path.substr(0, o.db.path.rfind('/'));
  const std::string conf = dir.file("loom.conf");
  ASSERT_TRUE(writeFile(conf, "HISTORY_DATABASE = " + o.db.path + "\nBRICK_NAME = gw1\n"));
  // Four more ways to reach the two files: a link, a link to a link, a hard link and a link to the
  // configuration. The hard link is a name of its own that resolves to no other path, so only the
  // identity of the file gives it away. Making it needs both directories on one file system.
  ASSERT_EQ(::symlink(o.db.path.c_str(), dir.file("db-link").c_str()), 0);
  ASSERT_EQ(::symlink(dir.file("db-link").c_str(), dir.file("db-link-link").c_str()), 0);
  ASSERT_EQ(::link(o.db.path.c_str(), dir.file("db-hard").c_str()), 0);
  ASSERT_EQ(::symlink(conf.c_str(), dir.file("conf-link").c_str()), 0);
  // The tool runs in this process, so /proc/self/fd/N in the table below names these descriptors.
  // They must stay open until the loop is done.
  const int dbFd = ::open(o.db.path.c_str(), O_RDONLY | O_CLOEXEC);
  const int confFd = ::open(conf.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(dbFd, 0);
  ASSERT_GE(confFd, 0);
  // The bytes before the first run, against which both files are compared after each case.
  const std::string database = readFile(o.db.path);
  const std::string configuration = readFile(conf);

  enum Input { Database, Configuration };
  struct Case {
    std::vector<std::string> args;  // before --dashboard
    std::string page;
    Input hit;
    bool inDbDir = false;  // run in the database's directory
  };
  const std::vector<std::string> byConfig{"-c", conf};
  // With a relative name the database is found only from its own directory, so the cases using
  // this set inDbDir.
  const std::vector<std::string> byName{"--database", "history.db", "--router", "gw1"};
  const Case cases[] = {
      {byConfig, o.db.path, Database},
      {byConfig, dbDir + "/./history.db", Database},
      {byConfig, "./history.db", Database, true},
      {byConfig, "history.db", Database, true},
      {byConfig, dir.file("db-link"), Database},
      {byConfig, dir.file("db-link-link"), Database},
      {byConfig, dir.file("db-hard"), Database},
      {byConfig, "/proc/self/fd/" + std::to_string(dbFd), Database},
      {byName, o.db.path, Database, true},
      {byName, dir.file("db-link"), Database, true},
      {byConfig, conf, Configuration},
      {byConfig, dir.file("conf-link"), Configuration},
      {byConfig, "/proc/self/fd/" + std::to_string(confFd), Configuration},
      {{"-c", dir.file("conf-link"), "--database", o.db.path}, conf, Configuration},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--dashboard", c.page});
    // The working directory is a property of the whole process: it is changed for this one run and
    // given back before the files are compared.
    std::optional<loomtest::ScopedDirectory> cwd;
    if (c.inDbDir) cwd.emplace(dbDir);
    ToolRun r = runTool(args);
    cwd.reset();
    EXPECT_EQ(r.status, loom::kHistoryFailure) << c.page << r.err.str();
    // The message repeats the page as it was typed, not the path it resolves to. For the database
    // only the beginning is compared, for the configuration the whole line.
    const std::string refusal = "Error: dashboard file " + c.page +
                                (c.hit == Configuration ? " is the configuration file. Exiting.\n"
                                                        : " and history database file ");
    EXPECT_EQ(r.err.str().substr(0, refusal.size()), refusal) << c.page;
    EXPECT_EQ(r.out.str(), "") << c.page;
    // These stop the test at once: after one overwritten file the later cases would run on damaged
    // input and say nothing.
    ASSERT_EQ(readFile(o.db.path), database) << c.page;
    ASSERT_EQ(readFile(conf), configuration) << c.page;
  }
  ::close(dbFd);
  ::close(confFd);

  // Beside them the page is written, an old one emptied first.
  ASSERT_TRUE(writeFile(dir.file("page.html"), std::string(100000, 'x')));
  // The configuration may be read through a link; only writing to it is refused.
  ToolRun r = runTool({"-c", dir.file("conf-link"), "--dashboard", dir.file("page.html")});
  EXPECT_EQ(r.status, 0) << r.err.str();
  EXPECT_EQ(readFile(dir.file("page.html")).rfind("<!DOCTYPE html>\n", 0), 0u);
  // The old page was 100000 times x. A run of 100 of them left over would mean that the new,
  // shorter content was laid over the old one without emptying the file.
  EXPECT_EQ(readFile(dir.file("page.html")).find('x' + std::string(99, 'x')), std::string::npos);
}

TEST(HistoryPeriod, AtMostAHundredYearsWithinTheCalendar) {
  Office o;  // gw1's days: 2023-12-24 to 2024-01-20
  loomtest::TempDir dir;
  struct Case {
    std::vector<std::string> more;
    int status;
    const char* message;  // the start of standard error; "" for none
  };
  // Both ends count: 1924-01-21 to 2024-01-20 is exactly 36525 days and still allowed. An open end
  // is filled from the stored days before the length is checked. The period before must fit into
  // the calendar too: for 2 January of year 0 that is 1 January and the search goes on, for a
  // period starting on 1 January there is none.
  const Case cases[] = {
      {{"--from", "0000-01-01", "--to", "9999-12-31"}, loom::kHistoryUsage,
       "The period 0000-01-01 to 9999-12-31 has 3652425 days; a period has at most 36525 days "
       "(100 years).\n"},
      {{"--from", "01.01.0000"}, loom::kHistoryUsage,
       "The period 0000-01-01 to 2024-01-20 has 739271 days"},
      {{"--to", "31.12.9999"}, loom::kHistoryUsage, "The period 2023-12-24 to 9999-12-31 has "},
      {{"--from", "0000-01-01", "--to", "0000-01-31"}, loom::kHistoryUsage,
       "The period 0000-01-01 to 0000-01-31 has no period of its length before it: the calendar's "
       "first day is 0000-01-01.\n"},
      {{"--from", "0000-01-02", "--to", "0000-01-02"}, loom::kHistoryNothingStored,
       "Nothing is stored for router \"gw1\" from 0000-01-02 to 0000-01-02"},
      {{"--from", "1924-01-21", "--by", "month"}, 0, ""},  // 36525 days
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = o.args(c.more);
    args.insert(args.end(), {"--format", "json", "--dashboard", dir.file("page.html")});
    ToolRun r = runTool(args);
    EXPECT_EQ(r.status, c.status) << c.message << r.err.str();
    // For the case that succeeds the message is empty, so this comparison says nothing about its
    // standard error.
    EXPECT_EQ(r.err.str().substr(0, std::string(c.message).size()), c.message);
    if (c.status != 0) {
      EXPECT_EQ(r.out.str(), "") << c.message;
      // A refused period leaves no page behind. All cases share one path, so those that fail must
      // stand before the one that writes the page.
      EXPECT_FALSE(loomtest::fileExists(dir.file("page.html"))) << c.message;
      continue;
    }
    const json j = json::parse(r.out.str());
    EXPECT_EQ(j["from"], "1924-01-21");
    EXPECT_EQ(j["to"], "2024-01-20");
    // January 1924 to January 2024 are 100 * 12 + 1 = 1201 months, the first and the last of them
    // cut by the period.
    EXPECT_EQ(j["periods"].size(), 1201u);
    // All of gw1's traffic: 9000 bytes of January and 700 of December.
    EXPECT_EQ(j["total_bytes"], 9700);
  }
}

}  // namespace

namespace {

// Days that retention left with their totals only, on both sides of the
// period's edge inside one month: the documents say the tables leave them
// out, the text in a note, JSON in "keyless_days".
TEST(HistoryKeyless, TheDocumentsSayWhatTheTablesLeaveOut) {
  Office o;
  o.db.addDay("gw1", historytest::day("2024-01-04", {{"192.168.1.30", 40}}));
  // Does by hand what retention does: the keys go, the totals stay and the day is marked. The
  // statements name no router, which is harmless as gw2 has neither of these days.
  o.db.exec("DELETE FROM day_keys WHERE day IN ('2024-01-02', '2024-01-04'); "
            "UPDATE days SET thinned = 1 WHERE day IN ('2024-01-02', '2024-01-04')");
  // The period starts between the two keyless days: the 4th is inside, the 2nd just before the
  // edge, so the note counts one day.
  ToolRun text = runTool(o.args({"--from", "2024-01-03", "--to", "2024-01-31"}));
  EXPECT_EQ(text.status, 0) << text.err.str();
  EXPECT_NE(text.out.str().find("Note: 1 days of the period keep only their totals"),
            std::string::npos)
      << text.out.str();
  ToolRun json = runTool(o.args({"--from", "2024-01-03", "--to", "2024-01-31", "--format", "json"}));
  // Searched as text, because the variable json hides the parser's alias of that name in this
  // scope.
  EXPECT_NE(json.out.str().find("\"keyless_days\":1"), std::string::npos) << json.out.str();
  // Without a keyless day beyond the edge the month's sum counts them all.
  ToolRun whole = runTool(o.args({"--from", "2024-01-01", "--to", "2024-01-31"}));
  // Both keyless days are inside the period now, and there is still no note.
  EXPECT_EQ(whole.out.str().find("Note:"), std::string::npos);
}

}  // namespace

namespace {

// --cycle on a day fixed by the test, the cycles of BILLING_DAY.
struct CycleRun {
  std::string text;  // the report's period lines, or the message
  int status;
};

CycleRun runCycle(const Office& o, const std::string& billingLine, const char* today,
                  std::vector<std::string> more) {
  // Removed when the function returns, so the configuration has another path in each run; the
  // table below writes %C in its place.
  loomtest::TempDir dir;
  writeFile(dir.file("loom.conf"), "HISTORY_DATABASE = " + o.db.path + "\nBRICK_NAME = gw1\n" +
                                       billingLine);
  std::vector<std::string> args{"-c", dir.file("loom.conf")};
  args.insert(args.end(), more.begin(), more.end());
  ToolRun r(args, {{{443, "tcp"}, "https"}});
  // The day has to be set between building the run and starting it, otherwise --cycle would depend
  // on the date of the test run. That is why this function does not go through runTool.
  r.today = loom::parseDay(today);
  r.run();
  // kHistoryOver comes with a complete report as well, so only other statuses take their text from
  // standard error, and of that the first line.
  if (r.status != 0 && r.status != loom::kHistoryOver) {
    return {r.err.str().substr(0, r.err.str().find('\n')), r.status};
  }
  std::string lines;
  std::istringstream in(r.out.str());
  for (std::string line; std::getline(in, line);) {
    // Removes the indentation. A line of blanks has no other character, so the position is npos
    // and the whole line is erased.
    line.erase(0, line.find_first_not_of(' '));
    if (line.rfind("Period:", 0) == 0 || line.rfind("Previous period:", 0) == 0) {
      lines += line + "\n";
    }
  }
  return {lines, r.status};
}

TEST(HistoryCycle, TheCycleHoldingTodayOrStartingInAMonth) {
  Office o;
  struct Case {
    const char* billing;
    const char* today;
    std::vector<std::string> more;
    int status;
    const char* text;
  };
  // With day 20, 25 January lies in the cycle from 20 January and 19 January still in the one from
  // 20 December. Day 31 is moved to the last day of a shorter month: the cycle starts on 29
  // February 2024. With day 3 the cycle holds 5000 bytes, above 4K = 4096 but not above 5K = 5120.
  // BILLING_DAY = 32 is an error only when --cycle asks for it.
  const std::vector<Case> cases = {
      {"BILLING_DAY = 20\n", "2024-01-25", {"--cycle"}, 0,
       "Period:           2024-01-20 to 2024-02-19 (31 days, 1 stored)\n"
       "Previous period:  2023-12-20 to 2024-01-19\n"},
      {"BILLING_DAY = 20\n", "2024-01-19", {"--cycle"}, 0,
       "Period:           2023-12-20 to 2024-01-19 (31 days, 2 stored)\n"
       "Previous period:  2023-11-20 to 2023-12-19\n"},
      {"BILLING_DAY = 20\n", "2030-06-01", {"--cycle", "2023-12"}, 0,
       "Period:           2023-12-20 to 2024-01-19 (31 days, 2 stored)\n"
       "Previous period:  2023-11-20 to 2023-12-19\n"},
      // Without BILLING_DAY the cycles are the calendar months.
      {"", "2024-02-10", {"--cycle", "2024-01"}, 0,
       "Period:           2024-01-01 to 2024-01-31 (31 days, 2 stored)\n"
       "Previous period:  2023-12-01 to 2023-12-31\n"},
      // A quota on the cycle.
      // February of a leap year under day 31.
      {"BILLING_DAY = 31\n", "2024-02-29", {"--cycle"}, loom::kHistoryNothingStored,
       "Nothing is stored for router \"gw1\" from 2024-02-29 to 2024-03-30 in the history "
       "database %C"},
      {"BILLING_DAY = 31\n", "2024-02-28", {"--cycle"}, loom::kHistoryNothingStored,
       "Nothing is stored for router \"gw1\" from 2024-01-31 to 2024-02-28 in the history "
       "database %C"},
      {"BILLING_DAY = 3\n", "2024-01-20", {"--cycle", "--over", "4K"}, loom::kHistoryOver,
       "Period:           2024-01-03 to 2024-02-02 (31 days, 1 stored)\n"
       "Previous period:  2023-12-03 to 2024-01-02\n"},
      {"BILLING_DAY = 3\n", "2024-01-20", {"--cycle", "--over", "5K"}, 0,
       "Period:           2024-01-03 to 2024-02-02 (31 days, 1 stored)\n"
       "Previous period:  2023-12-03 to 2024-01-02\n"},
      {"BILLING_DAY = 32\n", "2024-01-20", {"--cycle"}, loom::kHistoryUsage,
       "Error: BILLING_DAY of %C is not a day of the month from 1 to 31: 32"},
      {"BILLING_DAY = 32\n", "2024-01-20", {"--from", "2024-01-01"}, 0,
       "Period:           2024-01-01 to 2024-01-20 (20 days, 2 stored)\n"
       "Previous period:  2023-12-12 to 2023-12-31\n"},
      {"", "2024-01-20", {"--cycle", "2024-13"}, loom::kHistoryUsage,
       "Option --cycle takes a month as YYYY-MM: 2024-13"},
      {"", "2024-01-20", {"--cycle", "--to", "2024-01-31"}, loom::kHistoryUsage,
       "Option --cycle names the period: not with --from or --to"},
  };
  for (const Case& c : cases) {
    const CycleRun r = runCycle(o, c.billing, c.today, c.more);
    EXPECT_EQ(r.status, c.status) << c.billing << c.today << " " << r.text;
    std::string expected = c.text;
    // The text before %C is compared with the start of the message and the text after it with the
    // end; the 2 taken off below is the length of "%C". When %C comes last, the second comparison
    // is of two empty strings.
    if (const std::size_t at = expected.find("%C"); at != std::string::npos) {
      // The configuration's name differs per run; compare around it.
      EXPECT_EQ(r.text.substr(0, at), expected.substr(0, at)) << c.billing << c.today;
      EXPECT_EQ(r.text.substr(r.text.size() - (expected.size() - at - 2)), expected.substr(at + 2));
      continue;
    }
    EXPECT_EQ(r.text, expected) << c.billing << c.today;
  }
}

}  // namespace
