// The JSON and CSV exports inside whole runs: golden documents for the
// bundled example, reports that stay byte for byte the same with exports,
// the run-log line, files that cannot be opened, texts of any bytes read
// back by real parsers, and the figures of a bigger log against the text
// report's own.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <map>
#include <regex>
#include <sstream>

#include "figures/figures.h"
#include "support/test_support.h"

namespace {

using json = nlohmann::ordered_json;
using loomtest::InProcessRun;
using loomtest::readFile;
using loomtest::writeFile;
using reporttest::matchesGolden;

// The examples directory lies beside the test data, one level above the path that the build passes
// in.
const std::string kRepoRoot = std::string(LOOM_TEST_DATA_DIR) + "/..";

// A run of the program on a log with the given configuration lines; the
// reports and exports go to the run's temporary directory.
struct ExportRun {
  // Writes the configuration into the run's own directory and prepares the arguments without
  // starting anything, so a test can still change the file, the names or the log before run().
  ExportRun(const std::string& config, const std::string& logPath, bool exports) {
    // The line break in front ends the given configuration, in case its last line has none. Keys
    // set later win over earlier ones, which several tests use by appending a line to the file.
    std::string conf = config + "\nOUTPUT_TEXT_FILENAME = " + r.dir.file("r.txt") +
                       "\nOUTPUT_HTML_FILENAME = " + r.dir.file("r.html") + "\n";
    if (exports) {
      conf += "OUTPUT_JSON_FILENAME = " + r.dir.file("r.json") +
              "\nOUTPUT_CSV_FILENAME = " + r.dir.file("r.csv") + "\n";
    }
    writeFile(r.dir.file("loom.conf"), conf);
    r.args = {"-c", r.dir.file("loom.conf"), logPath};
  }
  int run() {
    // The fake date is read in UTC, so generated_at does not depend on the
    // machine's zone.
    loomtest::ScopedZone utc("UTC0");
    // The zone is restored when this method returns, so the run has to happen inside it.
    status = r.run();
    return status;
  }
  // Meaningful after run() for reports and exports; before that, just the configuration file has
  // been written here.
  std::string file(const char* name) const { return readFile(r.dir.file(name)); }

  // Owns the temporary directory, so the files can be read as long as this object lives.
  InProcessRun r{std::vector<std::string>{}};
  // Stays at -1 until run() has returned.
  int status = -1;
};

// The bundled example as examples/loomtabulator.conf sets it, at `level`,
// with the log named relative to the top of the source tree as a user
// would name it.
struct ExampleRun : ExportRun {
  ExampleRun(const std::string& level, bool exports, const std::string& extra = "")
      : ExportRun(readFile(kRepoRoot + "/examples/loomtabulator.conf") +
                      "\nOUTPUT_LEVEL = " + level + "\n" + extra,
                  "examples/router.log", exports) {}
  // Hides run() of the base class, which is not virtual, so it must be called on an ExampleRun
  // itself. The working directory is changed for the duration of the run because the log is named
  // relative to the top of the tree.
  int run() {
    loomtest::ScopedDirectory top(kRepoRoot);
    return ExportRun::run();
  }
};

TEST(ExportGolden, BundledExampleLongAndCompact) {
  for (const char* level : {"LONG", "COMPACT"}) {
    // The name of the log appears in the exports as it was given, which is why a relative name is
    // needed for golden files that fit any machine.
    ExampleRun e(level, true);
    // A services database of a few entries: the services at or above the
    // watermark show their names, the others (and unnamed ports) none.
    e.r.names.services[{21, "tcp"}] = "ftp";
    e.r.names.services[{53, "udp"}] = "domain";
    e.r.names.services[{119, "tcp"}] = "nntp";
    e.r.names.services[{8080, "tcp"}] = "http-alt";
    e.r.names.services[{29344, "tcp"}] = "rare";
    ASSERT_EQ(e.run(), 0) << e.r.err.str();
    // Picks the golden file by the first letter: L gives example_long, otherwise example_compact.
    const std::string name = std::string("example_") + (level[0] == 'L' ? "long" : "compact");
    EXPECT_TRUE(matchesGolden(e.file("r.json"), name + ".json"));
    EXPECT_TRUE(matchesGolden(e.file("r.csv"), name + ".csv"));
  }
}

// Partners whose names may be looked up take the general path; without a
// name found it must write what the fast path writes.
TEST(ExportGolden, GeneralAndFastPartnerPathsAgree) {
  // Lookups are turned on but no host name is entered, so each lookup fails and the documents must
  // equal the golden files of the run without lookups. Port 29344 may go unnamed here, as a
  // service below the watermark shows no name in either run.
  ExampleRun e("LONG", true, "RESOLVE_SRC_IP = YES\nRESOLVE_DEST_IP = YES\n");
  e.r.names.services[{21, "tcp"}] = "ftp";
  e.r.names.services[{53, "udp"}] = "domain";
  e.r.names.services[{119, "tcp"}] = "nntp";
  e.r.names.services[{8080, "tcp"}] = "http-alt";
  ASSERT_EQ(e.run(), 0) << e.r.err.str();
  EXPECT_TRUE(matchesGolden(e.file("r.json"), "example_long.json"));
  EXPECT_TRUE(matchesGolden(e.file("r.csv"), "example_long.csv"));
}

// The run-log block of a run with exports is the one without them plus the
// exports line right before the CPU-time line.
std::string withoutExportsLine(std::string log) {
  // The pattern includes the line break, so the line disappears without leaving an empty one. A
  // log without the line comes back unchanged.
  static const std::regex line("Exports written: [^\n]*\n");
  return std::regex_replace(log, line, "");
}

// One combination of output level and lookups, run once without and once with exports.
struct SameReportsCase {
  const char* level;
  const char* extra;  // further configuration lines
};

class ReportsWithExports : public ::testing::TestWithParam<SameReportsCase> {};

TEST_P(ReportsWithExports, StayByteForByteTheSame) {
  // Each run has its own table of names, so both must be filled alike or the reports would differ
  // for that reason alone.
  auto prepare = [](ExampleRun& e) {
    e.r.names.hosts["192.168.1.5"] = "bob.office.lan";
    e.r.names.hosts["10.20.30.40"] = "files.example.net";
    e.r.names.services[{53, "udp"}] = "domain";
  };
  ExampleRun plain(GetParam().level, false, GetParam().extra);
  ExampleRun exported(GetParam().level, true, GetParam().extra);
  prepare(plain);
  prepare(exported);
  ASSERT_EQ(plain.run(), 0) << plain.r.err.str();
  ASSERT_EQ(exported.run(), 0) << exported.r.err.str();
  // The two runs use different temporary directories, so equal reports also show that no path of
  // an output file gets into them.
  EXPECT_EQ(exported.file("r.txt"), plain.file("r.txt"));
  EXPECT_EQ(exported.file("r.html"), plain.file("r.html"));
  EXPECT_EQ(exported.r.out.str(), plain.r.out.str());
  EXPECT_EQ(exported.r.err.str(), "");
  // Lookup figures included: the exports' own lookups are not counted.
  EXPECT_EQ(withoutExportsLine(exported.r.runLog()), plain.r.runLog());
  // Searching for both lines as one text proves that the exports line stands directly in front of
  // the closing one and that JSON is named before CSV.
  EXPECT_NE(exported.r.runLog().find("Exports written: JSON " + exported.r.dir.file("r.json") +
                                     ", CSV " + exported.r.dir.file("r.csv") +
                                     "\nLOOMtabulator has finished accounting"),
            std::string::npos)
      << exported.r.runLog();
}

INSTANTIATE_TEST_SUITE_P(
    Levels, ReportsWithExports,
    ::testing::Values(SameReportsCase{"COMPACT", ""}, SameReportsCase{"SHORT", ""},
                      SameReportsCase{"LONG", ""},
                      SameReportsCase{"COMPACT", "RESOLVE_SRC_IP = YES\nRESOLVE_DEST_IP = YES\n"},
                      SameReportsCase{"SHORT", "RESOLVE_SRC_IP = YES\n"},
                      SameReportsCase{"LONG", "RESOLVE_SRC_IP = YES\nRESOLVE_DEST_IP = YES\n"}),
    [](const auto& info) {
      // The levels occur with and without lookups, so the suffix is needed to keep the test names
      // distinct.
      return std::string(info.param.level) + (*info.param.extra ? "Resolving" : "");
    });

// Each export on its own, and the values that mean "no export".
TEST(ExportKeys, OnlyTheConfiguredExportsAreWrittenAndNamed) {
  // Configuration lines, the files they should produce and the log line expected for them.
  struct Case {
    const char* lines;
    bool json, csv;
    const char* logLine;  // with DIR for the temporary directory
  };
  // The last two cases cover the ways to ask for no export: the value 0, an empty value and a key
  // without an equals sign.
  const Case cases[] = {
      {"OUTPUT_JSON_FILENAME = DIR/a.json\n", true, false, "Exports written: JSON DIR/a.json\n"},
      {"OUTPUT_CSV_FILENAME = DIR/a.csv\n", false, true, "Exports written: CSV DIR/a.csv\n"},
      {"OUTPUT_JSON_FILENAME = 0\nOUTPUT_CSV_FILENAME =\n", false, false, ""},
      {"OUTPUT_JSON_FILENAME\nOUTPUT_CSV_FILENAME = 0\n", false, false, ""},
  };
  for (const Case& c : cases) {
    // Made without exports, so the lines of the case are the ones that decide about them.
    ExampleRun e("SHORT", false);
    const std::string dir = e.r.dir.path();
    // The directory is not known until the run object exists, so the placeholder is filled in
    // here, in the configuration and again in the expected log line.
    std::string lines = std::regex_replace(c.lines, std::regex("DIR"), dir);
    writeFile(e.r.dir.file("loom.conf"), readFile(e.r.dir.file("loom.conf")) + lines);
    ASSERT_EQ(e.run(), 0) << e.r.err.str();
    EXPECT_EQ(loomtest::fileExists(dir + "/a.json"), c.json) << c.lines;
    EXPECT_EQ(loomtest::fileExists(dir + "/a.csv"), c.csv) << c.lines;
    const std::string log = e.r.runLog();
    const std::string expected = std::regex_replace(c.logLine, std::regex("DIR"), dir);
    if (*c.logLine) {
      // The expected text is followed at once by the closing line, so a CSV part in a JSON-only
      // run would break the match.
      EXPECT_NE(log.find(expected + "LOOMtabulator has finished accounting"), std::string::npos)
          << log;
    } else {
      EXPECT_EQ(log.find("Exports written"), std::string::npos) << log;
    }
    // The run works in the top directory, so a 0 taken as a file name would have created a file
    // there.
    EXPECT_EQ(loomtest::fileExists(kRepoRoot + "/0"), false);
  }
}

// Both exports are configured, then one of them is pointed at a directory that does not exist, so
// the reports and possibly the other export are opened before the failure.
TEST(ExportFiles, ThatCannotBeOpenedStopTheRunBeforeAnythingIsWritten) {
  struct Case {
    // The failing setting, the text on the error stream and the line in the run log; the two texts
    // are worded differently.
    const char* key;
    const char* message;
    const char* logLine;
  };
  const Case cases[] = {
      {"OUTPUT_JSON_FILENAME",
       "Couldn't open json-output-file for writing. Not enough rights? Exiting...\n",
       "Could not open json-output file for writing. Not enough rights? Exiting.\n"},
      {"OUTPUT_CSV_FILENAME",
       "Couldn't open csv-output-file for writing. Not enough rights? Exiting...\n",
       "Could not open csv-output file for writing. Not enough rights? Exiting.\n"},
  };
  for (const Case& c : cases) {
    ExampleRun e("LONG", true);
    writeFile(e.r.dir.file("loom.conf"), readFile(e.r.dir.file("loom.conf")) + c.key + " = " +
                                             e.r.dir.file("missing/x") + "\n");
    // The exit status is the error number of the failed open, here for a path that does not exist.
    EXPECT_EQ(e.run(), ENOENT) << c.key;
    EXPECT_EQ(e.r.err.str(), c.message);
    // The log must still be closed with its ending line, right after the reason.
    EXPECT_NE(e.r.runLog().find(std::string(c.logLine) +
                                "LOOMtabulator has ended the accounting-process at "),
              std::string::npos)
        << e.r.runLog();
    // Opened before the failing one, and left empty.
    EXPECT_EQ(e.file("r.txt"), "") << c.key;
    EXPECT_EQ(e.file("r.html"), "") << c.key;
    // JSON is opened before CSV, so r.json is among the opened files just when CSV fails. In the
    // other case the setting no longer names it.
    if (std::string(c.key) == "OUTPUT_CSV_FILENAME") {
      EXPECT_EQ(e.file("r.json"), "");
    }
  }
}

TEST(ExportFiles, AWriteErrorIsAFatalStop) {
  // This Linux device can be opened, but each write to it fails for lack of space, which gives a
  // write error without filling a disk.
  if (!loomtest::fileExists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  for (const char* key : {"OUTPUT_JSON_FILENAME", "OUTPUT_CSV_FILENAME"}) {
    ExampleRun e("LONG", true);
    writeFile(e.r.dir.file("loom.conf"),
              readFile(e.r.dir.file("loom.conf")) + key + " = /dev/full\n");
    // As with a failed open, the error number becomes the exit status, so a caller can tell a full
    // disk from a missing directory.
    EXPECT_EQ(e.run(), ENOSPC) << key;
    // The messages for the two formats differ in this word alone.
    const std::string what = std::string(key) == "OUTPUT_JSON_FILENAME" ? "json" : "csv";
    EXPECT_EQ(e.r.err.str(),
              "Couldn't write " + what + "-output-file completely. Disk full? Exiting...\n");
    EXPECT_NE(e.r.runLog().find("Could not write " + what +
                                "-output file completely. Exiting.\n"),
              std::string::npos);
  }
}

// Keys and host names of awkward bytes, written by the report writer with
// both exports at LONG level.
struct AwkwardKeys {
  AwkwardKeys() {
    loom::Settings& s = f.ctx->settings;
    f.level("LONG");
    // Source addresses are looked up and destinations are not, so names must show up as entries in
    // one address table and as partners in the other.
    s.CFG_RESOLVE_SRC_IP = "YES";
    s.CFG_RESOLVE_DEST_IP = "NO";
    s.CFG_OUTPUT_JSON_FILENAME = f.dir.file("r.json");
    s.CFG_OUTPUT_CSV_FILENAME = f.dir.file("r.csv");
    s.logfiles = {"router \"main\".log"};
    // A single Latin-1 byte, not valid UTF-8, so it has to be converted on its way into the
    // document.
    s.CFG_BRICK_NAME = "gw\xe4";
    f.names.hosts["10.0.0.1"] = "caf\xc3\xa9,\"bar\".lan";
    f.names.hosts["10.0.0.2"] = "line\nbreak\x01.lan";
    f.record("10.0.0.1", "3", "2.2.2.2", "0 (BRICK)", "80", 1000);
    f.record("10.0.0.2", "a,b", "\"quoted\"", "0 (BRICK)", "8\r0", 2000);
    // The service contains a zero byte and needs its length given. The destination is a run of
    // bytes that look like UTF-8 but are not valid.
    f.record("10.0.0.\xff", "t\tab", "\xc0\xaf\xed\xa0\x80", "\x7f", std::string("\0x", 2), 3000);
    // Empty keys are keys like others: they must appear in the tables and sort first.
    f.record("", "", "back\\slash", "", "", 4000);
    // Plain and awkward partners of one entry, in key order.
    f.record("10.0.0.1", "3", "3.3.3.3,x", "0 (BRICK)", "80", 500);
    // Half a byte cannot occur in a log, but it forces the fractional number form next to whole
    // ones.
    f.record("10.0.0.1", "3", "4.4.4.4", "0 (BRICK)", "80", 0.5);
    f.record("10.0.0.1", "3", "5.5.5.5", "0 (BRICK)", "80", 600);
  }
  reporttest::ReportFixture f;
};

TEST(ExportText, AwkwardKeysParseAsJsonAndMapAsDocumented) {
  AwkwardKeys a;
  a.f.runReportsOk();
  json doc;
  // Parsing throws on text that is not valid JSON or not valid UTF-8, so this line checks the
  // escaping as a whole before single values are looked at.
  ASSERT_NO_THROW(doc = json::parse(readFile(a.f.dir.file("r.json"))));
  EXPECT_EQ(doc["router"], "gw\xc3\xa4");  // Latin-1 a-umlaut as UTF-8
  EXPECT_EQ(doc["logs"][0], "router \"main\".log");
  const json& source = doc["tables"][0];
  ASSERT_EQ(source["table"], "source_address");
  std::vector<std::string> keys;
  for (const json& e : source["entries"]) keys.push_back(e["key"]);
  // Sorted by the original bytes, with the empty key first and the byte 0xFF last, where it
  // appears as a converted character.
  EXPECT_EQ(keys, (std::vector<std::string>{"", "10.0.0.1", "10.0.0.2", "10.0.0.\xc3\xbf"}));
  // Source addresses are looked up, their partners (destinations) are not.
  EXPECT_EQ(source["entries"][1]["name"], "caf\xc3\xa9,\"bar\".lan");
  EXPECT_EQ(source["entries"][2]["name"], "line\nbreak\x01.lan");
  EXPECT_TRUE(source["entries"][3]["name"].is_null());
  EXPECT_TRUE(source["entries"][1]["partners"][0]["name"].is_null());
  // ordered_json keeps fields in the order they were written, so the comparison covers that order
  // as well as the values.
  EXPECT_EQ(source["entries"][1]["partners"],
            json::parse(R"([{"key":"2.2.2.2","name":null,"bytes":1000},
                            {"key":"3.3.3.3,x","name":null,"bytes":500},
                            {"key":"4.4.4.4","name":null,"bytes":0.5},
                            {"key":"5.5.5.5","name":null,"bytes":600}])"));
  EXPECT_EQ(source["entries"][3]["partners"][0]["key"], "\xc3\x80\xc2\xaf\xc3\xad\xc2\xa0\xc2\x80");
  // In the destination table the sources are the partners.
  const json& destination = doc["tables"][1];
  // A quote sorts before digits and digits before letters, so the quoted key is entry 0, the four
  // plain addresses are 1 to 4 and back\slash is 5.
  EXPECT_EQ(destination["entries"][0]["key"], "\"quoted\"");
  EXPECT_EQ(destination["entries"][0]["partners"][0]["name"], "line\nbreak\x01.lan");
  EXPECT_EQ(destination["entries"][1]["key"], "2.2.2.2");
  EXPECT_EQ(destination["entries"][1]["partners"][0]["name"], "caf\xc3\xa9,\"bar\".lan");
  EXPECT_EQ(destination["entries"][5]["key"], "back\\slash");
  std::vector<std::string> services;
  for (const json& s : doc["services"]) services.push_back(s["service"]);
  // The carriage return is smaller than the digit 0, which puts the service 8\r0 before 80.
  EXPECT_EQ(services, (std::vector<std::string>{"", std::string("\0x", 2), "8\r0", "80"}));
  EXPECT_EQ(doc["tables"][2]["entries"][3]["key"], "t\tab");
  EXPECT_EQ(doc["tables"][3]["entries"][2]["key"], "\x7f");
  // The records were entered without dates, and the list must then be present but empty.
  EXPECT_EQ(doc["days"], json::array());
}

// Runs python3's csv reader over a file and returns its records.
std::optional<json> readCsvWithPython(const std::string& path) {
  // The empty newline argument keeps Python from translating line breaks, so a carriage return
  // inside a field survives. Errors are sent to the same pipe and end up in the failure message.
  const std::string command =
      "python3 -c 'import csv, json, sys; "
      "print(json.dumps(list(csv.reader(open(sys.argv[1], newline=\"\", encoding=\"utf-8\")))))' " +
      path + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string output;
  char buf[4096];
  // Reads until nothing more arrives, since the output can be longer than the buffer.
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) output.append(buf, n);
  // A non-zero status means Python failed; its output is then an error text and must not be parsed
  // as JSON.
  if (::pclose(pipe) != 0) {
    ADD_FAILURE() << output;
    return std::nullopt;
  }
  return json::parse(output);
}

TEST(ExportText, AwkwardKeysRoundTripThroughACsvReader) {
  // Without Python the test is skipped rather than failed.
  if (std::system("python3 -c 'import csv' >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "python3 is not installed (scripts/install-deps.sh installs it)";
  }
  AwkwardKeys a;
  a.f.runReportsOk();
  std::optional<json> rows = readCsvWithPython(a.f.dir.file("r.csv"));
  // Stops here when the reader failed, as the following lines use the rows.
  ASSERT_TRUE(rows);
  const json header = json::array({"table", "key", "name", "partner", "partner_name", "bytes",
                                   "share", "row"});
  ASSERT_GE(rows->size(), 2u);
  EXPECT_EQ((*rows)[0], header);
  std::map<std::string, json> byTableAndKey;
  for (const json& row : *rows) {
    ASSERT_EQ(row.size(), 8u) << row.dump();
    // Partner rows repeat the table and key of their entry and would replace its row in the map,
    // so they are left out and checked further down.
    if (row[7] != "partner") {
      byTableAndKey[row[0].get<std::string>() + "|" + row[1].get<std::string>()] = row;
    }
  }
  // A row that is not there yields a null value, which equals none of the expected texts.
  auto row = [&](const std::string& table, const std::string& key) {
    return byTableAndKey[table + "|" + key];
  };
  EXPECT_EQ(row("source_address", "10.0.0.1")[2], "caf\xc3\xa9,\"bar\".lan");
  EXPECT_EQ(row("source_address", "10.0.0.2")[2], "line\nbreak\x01.lan");
  EXPECT_EQ(row("source_address", "10.0.0.\xc3\xbf")[5], "3000");
  EXPECT_EQ(row("source_address", "")[5], "4000");
  EXPECT_EQ(row("destination_address", "\"quoted\"")[5], "2000");
  EXPECT_EQ(row("source_interface", "a,b")[5], "2000");
  // Exact equality is justified: the share is written so that it reads back to the same double,
  // and the division is the same, about 0.2703.
  EXPECT_EQ(std::stod(row("source_interface", "t\tab")[6].get<std::string>()), 3000 / 11100.5);
  std::vector<json> partners;
  // The file order is kept, so the comparison also checks that partners come in key order with the
  // plain and the quoted ones mixed.
  for (const json& r : *rows) {
    if (r[0] == "source_address" && r[1] == "10.0.0.1" && r[7] == "partner") partners.push_back(r);
  }
  // Each partner row repeats the key and name of its entry. The partner name and the share stay
  // empty.
  EXPECT_EQ(json(partners),
            json::parse(R"([["source_address","10.0.0.1","caf\u00e9,\"bar\".lan","2.2.2.2","","1000","","partner"],
                            ["source_address","10.0.0.1","caf\u00e9,\"bar\".lan","3.3.3.3,x","","500","","partner"],
                            ["source_address","10.0.0.1","caf\u00e9,\"bar\".lan","4.4.4.4","","0.5","","partner"],
                            ["source_address","10.0.0.1","caf\u00e9,\"bar\".lan","5.5.5.5","","600","","partner"]])"));
  // A partner with an empty key and no name has every field of its entry's
  // row but the bytes; the last column tells the two apart.
  std::vector<std::string> kinds;
  for (const json& r : *rows) {
    if (r[0] == "destination_address" && r[1] == "back\\slash") {
      kinds.push_back(r[7].get<std::string>() + ":" + r[3].get<std::string>());
    }
  }
  // The entry comes first and its partner second, both with an empty partner field.
  EXPECT_EQ(kinds, (std::vector<std::string>{"entry:", "partner:"}));
  EXPECT_EQ(row("service", "8\r0")[5], "2000");
  EXPECT_EQ(row("service", std::string("\0x", 2))[5], "3000");
}

// ---------------------------------------------------------------------------
// A bigger log: a month of a router's lines with a few hundred hosts, drop
// and other routers' lines, both orientations.

struct GeneratedLog {
  std::string text;
  std::map<std::string, double> dayBytes;  // what the exports must give
};

GeneratedLog generateLog(unsigned lines) {
  GeneratedLog g;
  // A fixed start makes the sequence repeatable, so two calls with the same count build the same
  // log. It must not be zero, because the shifts below would then yield nothing but zeros.
  std::uint64_t s = 0x9E3779B97F4A7C15ULL;
  // Gives a number from 0 to n - 1. Adding or moving a call changes all later draws and thereby
  // the whole log.
  auto next = [&s](std::uint64_t n) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s % n;
  };
  const int ports[] = {80, 443, 25, 110, 53, 21, 20, 119, 8080, 22};
  std::ostringstream out;
  for (unsigned i = 0; i < lines; ++i) {
    // About one line in ten names another router, one in 25 another month and one in 20 a dropped
    // net. These are the lines that the configuration must filter out.
    const bool otherRouter = next(10) == 0;
    const bool otherMonth = next(25) == 0;
    const bool dropped = next(20) == 0;
    // Stays within 1 to 28, so the day exists in February in any year.
    const unsigned day = 1 + static_cast<unsigned>(next(28));
    char date[16];
    std::snprintf(date, sizeof date, "%02u.%s.2000", day, otherMonth ? "03" : "02");
    // Up to 200 inside hosts, four nets of 50, within the accounted net of kBigConfig.
    const std::string inside = "192.168." + std::to_string(next(4)) + "." +
                               std::to_string(1 + next(50));
    // Dropped lines use 172.16.0.x, inside the net to drop. The first number of the others is at
    // most 150, so they cannot fall into that net or the inside one by chance.
    const std::string outside = dropped ? "172.16.0." + std::to_string(next(9))
                                        : std::to_string(1 + next(150)) + ".0.2." +
                                              std::to_string(next(3));
    // A quarter of the lines get a port from 1024 to 4023, which creates many small services for
    // the MISC sum; the rest share ten common ports.
    const int port = next(4) == 0 ? 1024 + static_cast<int>(next(3000))
                                  : ports[next(sizeof ports / sizeof ports[0])];
    const std::string in = inside + ":" + std::to_string(1024 + next(60000)) + "/" +
                           std::to_string(1 + next(4));
    const std::string ext = outside + ":" + std::to_string(port) + "/" + std::to_string(next(3));
    // In a third of the lines the outside address comes first, so both directions are accounted.
    const bool inbound = next(3) == 0;
    const std::uint64_t b1 = next(200000), b2 = next(3000000);
    out << "Feb " << day << " 10:00:00 " << (otherRouter ? "gw2" : "gw1")
        << " ACCT: INET: " << date << " f7 f8 f9 " << (inbound ? ext : in) << " f11 "
        << (inbound ? in : ext) << " f13 " << b1 << " f15 " << b2 << "\n";
    // A line of another kind after every seventh record, which the reader has to pass over without
    // counting it.
    if (i % 7 == 0) out << "Feb " << day << " 10:00:01 gw1 kernel: ppp0: link up\n";
    // Mirrors the filters of kBigConfig and has to be changed with them, or the expected days no
    // longer match.
    if (!otherRouter && !otherMonth && !dropped) {
      // The sums are exact in a double: even 6000 lines of at most 3199998 bytes stay near 1.9e10,
      // far below 2 to the power of 53.
      g.dayBytes[date] += static_cast<double>(b1 + b2);
    }
  }
  g.text = out.str();
  return g;
}

// Router, month and nets fit the lines of generateLog. The level is LONG because the text reader
// needs the detailed listings, and the watermark of 2 percent is used again when the services are
// compared.
const char* kBigConfig =
    "NETS_TO_ACCOUNT = 192.168.0.0/16\nNETS_TO_DROP = 172.16.0.0/12\nBRICK_NAME = gw1\n"
    "ACC_DATE_MONTH = 2\nACC_DATE_YEAR = 2000\nOUTPUT_FORMAT = TEXT\nOUTPUT_LEVEL = LONG\n"
    "SERVICES_WATERMARK = 2\nRESOLVE_SRC_IP = NO\nRESOLVE_DEST_IP = NO\n";

// The figures of a LONG text report, read back from its lines.
struct TextFigures {
  // A row of the detailed listing with its subtotal and the partners listed below it.
  struct Entry {
    std::string key;
    double bytes = 0;
    std::vector<std::pair<std::string, double>> partners;
  };
  // A row of the cumulated listing; the percentage is the rounded one printed there.
  struct Cumulated {
    std::string key;
    double bytes;
    double percent;
  };
  struct Top {
    std::string place;  // "" for a further name of the place above
    std::string key;
    double bytes;
  };
  // One list per table, in the order in which the report prints the four runs.
  std::vector<Entry> detailed[4];
  std::vector<Cumulated> cumulated[4];
  std::vector<Top> topTen[4];
  double grandTotal[4] = {};
  std::vector<std::pair<std::string, double>> services;  // names as shown, MISC included
};

// The dots separate thousands, so 1.754.000 becomes 1754000. The text is taken by value because
// the dots are erased from it.
double bytesOf(std::string text) {
  std::erase(text, '.');
  return std::stod(text);
}

// Goes through the report line by line and remembers the part it is in, since cumulated rows and
// services have the same shape. It needs a LONG report: the table number advances at the detailed
// headings alone and starts at -1.
TextFigures readTextReport(const std::string& report) {
  TextFigures t;
  // Names may hold spaces ("0 (BRICK)"), never at their ends.
  static const std::regex subtotal(R"(^ *(\S.*?)  -->      Subtotal : +([\d.]+) Bytes$)");
  // Subtotal and grand total lines can match this pattern too, so the loop must try those two
  // first.
  static const std::regex detail(R"(^ {19} *(\S.*?) : +([\d.]+) Bytes$)");
  static const std::regex grand(R"(^ +GRANDTOTAL : +([\d.]+) Bytes$)");
  static const std::regex shareLine(R"(^ *(\S.*?) : +([\d.]+) Bytes \( *([\d.]+)%\)$)");
  // The place is always two characters wide, as in " 1", and a further name has blanks in its
  // stead.
  static const std::regex place(R"(^(..)\.: +(\S.*?) : +([\d.]+) Bytes \( *[\d.]+%\)$)");
  static const std::regex further(R"(^ {5} +(\S.*?) : +([\d.]+) Bytes \( *[\d.]+%\)$)");
  enum { None, Detailed, Cumulated, Services, Top } part = None;
  int table = -1;
  std::istringstream in(report);
  std::smatch m;
  for (std::string line; std::getline(in, line);) {
    if (line.find("(detailed):") != std::string::npos) {
      part = Detailed;
      ++table;
    } else if (line.find("(cumulated):") != std::string::npos) {
      part = Cumulated;
    } else if (line == " Traffic by service:") {
      part = Services;
    } else if (line.find(" Top-Ten traffic by ") == 0) {
      part = Top;
    } else if (part == Detailed && std::regex_match(line, m, subtotal)) {
      // The matches point into the current line, so they are copied out before the next line is
      // read.
      t.detailed[table].push_back({m[1], bytesOf(m[2]), {}});
    } else if (part == Detailed && std::regex_match(line, m, grand)) {
      t.grandTotal[table] = bytesOf(m[1]);
    } else if (part == Detailed && std::regex_match(line, m, detail)) {
      // Partner lines follow the subtotal line of their row, so the last entry is the one they
      // belong to.
      t.detailed[table].back().partners.emplace_back(m[1], bytesOf(m[2]));
    } else if (part == Cumulated && line.find("GRANDTOTAL") == std::string::npos &&
               std::regex_match(line, m, shareLine)) {
      t.cumulated[table].push_back({m[1], bytesOf(m[2]), std::stod(m[3])});
    } else if (part == Services && std::regex_match(line, m, shareLine) && m[1] != "TOTAL") {
      t.services.emplace_back(m[1], bytesOf(m[2]));
    } else if (part == Top && std::regex_match(line, m, place)) {
      t.topTen[table].push_back({m[1], m[2], bytesOf(m[3])});
    } else if (part == Top && std::regex_match(line, m, further)) {
      t.topTen[table].push_back({"", m[1], bytesOf(m[2])});
    }
  }
  return t;
}

TEST(ExportFigures, EqualTheTextReportsOnABiggerLog) {
  const GeneratedLog log = generateLog(6000);
  ExportRun e(kBigConfig, "", true);
  writeFile(e.r.dir.file("router.log"), log.text);
  // The log lies in the run's own directory, whose path is known only after construction, so the
  // empty argument is replaced here.
  e.r.args.back() = e.r.dir.file("router.log");
  ASSERT_EQ(e.run(), 0) << e.r.err.str();
  const TextFigures text = readTextReport(e.file("r.txt"));
  const json doc = json::parse(e.file("r.json"));

  const loom::Counters& c = e.r.ctx->counters;
  EXPECT_EQ(doc["records"]["analyzed"], c.anzahlacctzeilen);
  EXPECT_EQ(doc["records"]["matched"], c.matchedacctzeilen);
  EXPECT_EQ(doc["records"]["dropped"], c.countDropped);
  // Makes sure that the filter for dropped nets had something to do in this log.
  EXPECT_GT(c.countDropped, 0u);
  EXPECT_EQ(doc["date"], "02.2000");

  const double total = doc["total_bytes"];
  ASSERT_EQ(doc["tables"].size(), 4u);
  for (int t = 0; t < 4; ++t) {
    SCOPED_TRACE(t);
    const json& entries = doc["tables"][t]["entries"];
    // Each accounted record counts once in each of the four tables, so their grand totals must all
    // equal the one total.
    EXPECT_EQ(text.grandTotal[t], total);
    ASSERT_EQ(entries.size(), text.detailed[t].size());
    ASSERT_EQ(entries.size(), text.cumulated[t].size());
    // Guards against a comparison that passes because the tables are nearly empty.
    EXPECT_GE(entries.size(), 3u);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const json& e = entries[i];
      const TextFigures::Entry& d = text.detailed[t][i];
      EXPECT_EQ(e["key"], d.key);
      EXPECT_EQ(e["bytes"], d.bytes);
      EXPECT_EQ(e["key"], text.cumulated[t][i].key);
      EXPECT_EQ(e["bytes"], text.cumulated[t][i].bytes);
      // The report computes (100 / total) * bytes, the export bytes / total.
      EXPECT_NEAR(e["share"].get<double>() * 100, text.cumulated[t][i].percent, 0.0051);
      ASSERT_EQ(e["partners"].size(), d.partners.size()) << d.key;
      for (std::size_t p = 0; p < d.partners.size(); ++p) {
        EXPECT_EQ(e["partners"][p]["key"], d.partners[p].first);
        EXPECT_EQ(e["partners"][p]["bytes"], d.partners[p].second);
      }
    }
  }

  // The breakdown lists the services at or above the watermark by name and
  // sums the others as MISC.
  std::vector<std::pair<std::string, double>> listed;
  double misc = 0;
  for (const json& s : doc["services"]) {
    // The same 2 percent as SERVICES_WATERMARK in kBigConfig; the two must be changed together.
    if (s["share"].get<double>() * 100 >= 2) {
      const json& shown = s["name"].is_null() ? s["service"] : s["name"];
      listed.emplace_back(shown.get<std::string>(), s["bytes"].get<double>());
    } else {
      misc += s["bytes"].get<double>();
    }
  }
  // MISC comes last and is left out when nothing fell below the watermark.
  if (misc > 0) listed.emplace_back("MISC", misc);
  EXPECT_EQ(listed, text.services);

  // The days: the month's records by their date, in calendar order.
  std::vector<std::pair<std::string, double>> days;
  double daySum = 0;
  for (const json& d : doc["days"]) {
    days.emplace_back(d["date"], d["bytes"]);
    daySum += d["bytes"].get<double>();
  }
  // The map sorts the dates as texts, which is calendar order here because month and year are the
  // same for all of them.
  EXPECT_EQ(days, (std::vector<std::pair<std::string, double>>(log.dayBytes.begin(),
                                                                  log.dayBytes.end())));
  // Holds exactly, as whole byte counts add up in a double without rounding.
  EXPECT_EQ(daySum, total);
  // The log is long enough for each of the 28 days to get records.
  EXPECT_EQ(days.size(), 28u);

  // The figures' top ten, for documents that show it, is the report's.
  const loom::Settings& settings = e.r.ctx->settings;
  for (int t = 0; t < 4; ++t) {
    const loom::TableKind kind = loom::kTableKinds[static_cast<std::size_t>(t)];
    loom::TableFigures figures(kind, loom::tableOf(e.r.ctx->tables, kind), settings, nullptr);
    std::vector<TextFigures::Top> top;
    int n = 0;
    for (const loom::TopPlace& p : figures.topTen()) {
      ++n;
      // Names that share a place are listed under one number: the first key carries it and the
      // others have an empty place, as in the text report.
      for (std::size_t k = 0; k < p.keys.size(); ++k) {
        char number[16];
        // Padded to two characters, because the reader takes the place from the report with its
        // leading blank.
        std::snprintf(number, sizeof number, "%2d", n);
        top.push_back({k == 0 ? number : "", std::string(p.keys[k]), p.bytes});
      }
    }
    // The sizes must agree before the loop below indexes both lists.
    ASSERT_EQ(top.size(), text.topTen[t].size()) << t;
    for (std::size_t i = 0; i < top.size(); ++i) {
      EXPECT_EQ(top[i].place, text.topTen[t][i].place);
      EXPECT_EQ(top[i].key, text.topTen[t][i].key);
      EXPECT_EQ(top[i].bytes, text.topTen[t][i].bytes);
    }
  }
}

// Read as two halves at once, the log gives the same exports, days
// included; at COMPACT the entries keep their subtotals without partners.
TEST(ExportFigures, TwoHalvesAndEveryLevelGiveTheSameFigures) {
  const GeneratedLog log = generateLog(3000);
  std::string reference;
  for (const char* level : {"LONG", "SHORT", "COMPACT"}) {
    for (bool halves : {false, true}) {
      // The appended level replaces the LONG of kBigConfig, since the later line wins.
      ExportRun e(std::string(kBigConfig) + "OUTPUT_LEVEL = " + level + "\n", "", true);
      writeFile(e.r.dir.file("router.log"), log.text);
      e.r.args.back() = e.r.dir.file("router.log");
      // Set before the run so that the log is read in two slices or in one piece.
      e.r.prepare = [halves](loom::RunContext& c) { loomtest::readLogsIn(c, halves ? 2 : 0); };
      ASSERT_EQ(e.run(), 0) << e.r.err.str();
      // Without this check the test would also pass if the log had been read in one piece both
      // times.
      EXPECT_EQ(e.r.ctx->accounting.readInSlices, halves);
      json doc = json::parse(e.file("r.json"));
      EXPECT_EQ(doc["output_level"], level);
      // Level and log path differ between the runs by design, so they are removed before the
      // documents are compared.
      doc.erase("output_level");
      doc.erase("logs");  // each run has its own directory
      for (json& table : doc["tables"]) {
        for (json& entry : table["entries"]) {
          // Partners belong to LONG alone. They are checked for presence and then removed, so that
          // the remaining figures can be compared across levels.
          EXPECT_EQ(entry.contains("partners"), std::string(level) == "LONG");
          entry.erase("partners");
        }
      }
      // The first run, LONG and in one piece, sets the reference for the five that follow.
      if (reference.empty()) reference = doc.dump();
      // Not EXPECT_EQ: the documents are long.
      EXPECT_TRUE(doc.dump() == reference) << level << (halves ? " in halves" : "");
    }
  }
}

}  // namespace
