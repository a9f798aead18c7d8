// The history on a PostgreSQL server seen from both programs: the same log
// gives the same reports from the server as from an SQLite file; a server
// that refuses the login or is not there is told, with the reports still
// written and the password in no output; the reader's arguments lose the
// password once it has started.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "generated_log.h"
#include "history_tool/history_tool.h"
#include "support/test_server.h"
#include "support/test_support.h"

namespace {

using loomtest::readFile;
using loomtest::writeFile;

struct ToolResult {
  int status = 0;
  std::string out, err;
};

ToolResult runTool(std::vector<std::string> args) {
  loom::StringSink out, err;
  loomtest::FakeNameLookup names;
  loom::HistoryContext ctx{std::move(args), out, err, &names, std::nullopt};
  ToolResult r;
  r.status = loom::runHistoryTool(ctx);
  r.out = out.str();
  r.err = err.str();
  return r;
}

class ServerReader : public testing::Test {
 protected:
  void SetUp() override {
    if (!loomtest::testServer().skip.empty()) GTEST_SKIP() << loomtest::testServer().skip;
  }
  // Runs the program on the generated log (and a line whose interface is
  // no text) with its history in `database`; returns the exit status.
  int runInto(loomtest::InProcessRun& r, const std::string& database) {
    writeFile(r.dir.file("router.log"),
              historytest::generatedLog() +
                  loomtest::acctLine("192.168.7.3:80/\xff\x01", "10.4.1.1:25/0", "10", "20",
                                     "gw1", "12.03.2001", "Mar 12 10:00:00") +
                  "\n");
    writeFile(r.dir.file("loom.conf"),
              "NETS_TO_ACCOUNT = 192.168.7.0/24\nBRICK_NAME = gw1\nOUTPUT_LEVEL = LONG\n"
              "OUTPUT_TEXT_FILENAME = " + r.dir.file("r.txt") +
                  "\nOUTPUT_JSON_FILENAME = " + r.dir.file("r.json") +
                  "\nHISTORY_DATABASE = " + database + "\n");
    r.args = {"-c", r.dir.file("loom.conf"), r.dir.file("router.log")};
    return r.run();
  }
};

TEST_F(ServerReader, SameLogGivesTheSameReportsFromTheServerAsFromAFile) {
  loomtest::InProcessRun onFile({}), onServer({});
  const std::string file = onFile.dir.file("history.db");
  const std::string server = loomtest::freshServerStore();
  ASSERT_EQ(runInto(onFile, file), 0) << onFile.err.str();
  // Twice: the second run replaces the first's days.
  ASSERT_EQ(runInto(onServer, server), 0) << onServer.err.str();
  ASSERT_EQ(runInto(onServer, server), 0) << onServer.err.str();

  const std::vector<std::vector<std::string>> queries = {
      {"--format", "json"},
      {"--from", "10.03.2001", "--to", "14.03.2001", "--by", "week", "--top", "5"},
      {"--from", "01.03.2001", "--to", "31.03.2001", "--by", "month", "--format", "csv"},
      {"--from", "12.03.2001", "--to", "13.03.2001", "--over", "100000", "--format", "json",
       "--top", "100000"},
  };
  for (const auto& query : queries) {
    SCOPED_TRACE(query[1]);
    std::vector<std::string> fromFile = {"--database", file, "--router", "gw1"};
    std::vector<std::string> fromServer = {"--database", server, "--router", "gw1"};
    fromFile.insert(fromFile.end(), query.begin(), query.end());
    fromServer.insert(fromServer.end(), query.begin(), query.end());
    const ToolResult a = runTool(fromFile), b = runTool(fromServer);
    EXPECT_EQ(a.status, b.status);
    EXPECT_EQ(a.err, b.err);
    EXPECT_FALSE(a.out.empty());
    EXPECT_EQ(a.out, b.out);
  }
}

TEST_F(ServerReader, RefusedLoginOrNoServerIsToldAndTheReportsAreStillWritten) {
  const std::string store = loomtest::freshServerStore();
  const std::string wrong = loomtest::withWrongPassword(store);
  const std::string down =
      "postgresql://loom:" + loomtest::serverPassword() + "@/loomtest?host=" + loomtest::testServer().dir + "/none";
  for (const std::string& uri : {wrong, down}) {
    SCOPED_TRACE(uri == down ? "no server" : "wrong password");
    loomtest::InProcessRun r({});
    EXPECT_NE(runInto(r, uri), 0);
    const std::string report = readFile(r.dir.file("r.txt"));
    const std::string exported = readFile(r.dir.file("r.json"));
    EXPECT_FALSE(report.empty());
    EXPECT_FALSE(exported.empty());
    EXPECT_NE(r.runLog().find("\nHistory not written: history database postgresql://loom:***@"),
              std::string::npos)
        << r.runLog();
    EXPECT_NE(r.err.str().find("cannot connect: "), std::string::npos) << r.err.str();
    EXPECT_TRUE(r.err.str().ends_with(". The run's history is not stored.\n")) << r.err.str();
    for (const std::string& text : {r.err.str(), r.runLog(), report, exported}) {
      EXPECT_EQ(text.find(loomtest::serverPassword()), std::string::npos);
      EXPECT_EQ(text.find("not-the-password"), std::string::npos);
    }
    const ToolResult read = runTool({"--database", uri, "--format", "json"});
    EXPECT_NE(read.status, 0);
    EXPECT_NE(read.err.find("cannot connect: "), std::string::npos) << read.err;
    EXPECT_EQ(read.err.find(loomtest::serverPassword()), std::string::npos) << read.err;
    EXPECT_EQ(read.err.find("not-the-password"), std::string::npos) << read.err;
  }
  EXPECT_TRUE(loomtest::serverRows(store, "SELECT to_regclass('meta')")[0][0].empty());
}

TEST(ReaderArguments, PasswordsOfUrisAreMaskedInPlace) {
  struct Case {
    const char* arg;
    const char* after;
  } cases[] = {
      {"postgresql://u:s3cret@db.example:5432/traffic", "postgresql://u:***@db.example:5432/traffic"},
      {"postgres://db/traffic?user=u&password=s3cret&sslmode=verify-full",
       "postgres://db/traffic?user=u&password=***&sslmode=verify-full"},
      {"postgresql://u@db/traffic", "postgresql://u@db/traffic"},
      {"postgresql://u:ab@db/traffic", "postgresql://u:**@db/traffic"},  // as long as it was
      {"postgresql://u:s3?cret@db/traffic", "postgresql://u:***@db/traffic"},
      {"/var/lib/loom/history.db", "/var/lib/loom/history.db"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    std::string program = "loomtabulator-history", option = "--database", value = c.arg;
    char* argv[] = {program.data(), option.data(), value.data(), nullptr};
    loom::maskPasswordsInArguments(3, argv);
    EXPECT_STREQ(argv[2], c.after);
    EXPECT_STREQ(argv[1], "--database");
    // Nothing of the password is left after the masked text either.
    EXPECT_EQ(std::string(value.data(), value.size()).find("s3cret"), std::string::npos);
  }
}

}  // namespace
