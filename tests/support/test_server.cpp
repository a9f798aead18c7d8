/*
 * Finds the test server through a pointer file, makes schemas in it and runs queries against them.
 * testServer() caches the parsed file for the whole process, and a test checks skip before using
 * uri. Query connections are kept in one map by URI until stopTestServer() clears it, so the first
 * query after a restart connects anew.
 */
#include "support/test_server.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>

#include "history/server/pg_connection.h"

namespace loomtest {

namespace {

TestServer readPointer() {
  TestServer s;
  std::ifstream in(LOOM_PG_POINTER);
  if (!in) {
    s.skip = std::string("no test server: ") + LOOM_PG_POINTER +
             " is missing (run the tests with ctest, whose fixture starts the server)";
    return s;
  }
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("uri=")) s.uri = line.substr(4);
    if (line.starts_with("dir=")) s.dir = line.substr(4);
    if (line.starts_with("skip=")) s.skip = line.substr(5);
  }
  // A file with neither key would leave both fields empty; this way one of the two is filled on
  // return.
  if (s.uri.empty() && s.skip.empty()) s.skip = "the test server's file names no server";
  return s;
}

void script(const char* command) {
  const std::string line = std::string("bash '") + LOOM_PG_SCRIPT + "' " + command + " '" +
                           LOOM_PG_POINTER + "'";
  if (std::system(line.c_str()) != 0) throw std::runtime_error("failed: " + line);
}

}  // namespace

const TestServer& testServer() {
  static const TestServer server = readPointer();
  return server;
}

std::string freshServerStore() {
  static std::atomic<int> counter{0};
  // With process id 4242 the names are t4242_0, t4242_1 and so on: the id separates test
  // processes, the counter the calls within one. A reused id can meet an old schema, hence the
  // DROP.
  const std::string schema =
      "t" + std::to_string(::getpid()) + "_" + std::to_string(counter.fetch_add(1));
  loom::PgConnection db(testServer().uri);
  db.exec("DROP SCHEMA IF EXISTS " + schema + " CASCADE; CREATE SCHEMA " + schema,
          "cannot make a schema");
  // %3D is an encoded "=", so the option sets search_path and unqualified table names land in the
  // new schema; the "&" relies on the URI already having a query part.
  return testServer().uri + "&options=-csearch_path%3D" + schema;
}

std::string serverPassword() {
  const std::string& uri = testServer().uri;
  // The search starts behind "://", or it would find the scheme's own colon. With the colon at 17
  // and "@" at 20, the two characters from 18 on are the password.
  const std::size_t colon = uri.find(':', uri.find("://") + 3);
  return uri.substr(colon + 1, uri.find('@') - colon - 1);
}

std::string withWrongPassword(const std::string& uri) {
  const std::size_t colon = uri.find(':', uri.find("://") + 3);
  const std::size_t at = uri.find('@');
  return uri.substr(0, colon + 1) + "not-the-password" + uri.substr(at);
}

// The test's kept connections (see serverRows) end with the server.
std::map<std::string, std::unique_ptr<loom::PgConnection>>& keptConnections() {
  static std::map<std::string, std::unique_ptr<loom::PgConnection>> connections;
  return connections;
}

void stopTestServer() {
  keptConnections().clear();
  script("stop-server");
}
void startTestServer() { script("start-server"); }

std::vector<std::vector<std::string>> serverRows(const std::string& uri, const std::string& sql) {
  // One connection per store, kept: a test reads its store after each step.
  std::unique_ptr<loom::PgConnection>& db = keptConnections()[uri];
  // The map puts in a null pointer for a new URI; if connecting throws, it stays null and the next
  // call tries again.
  if (!db) db = std::make_unique<loom::PgConnection>(uri);
  const loom::PgResult r = db->exec(sql, "cannot read");
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < r.rows(); ++i) {
    std::vector<std::string> row;
    for (int c = 0; c < r.columns(); ++c) {
      row.push_back(r.isBytes(c) ? loom::bytesOfText(r.text(i, c)) : std::string(r.text(i, c)));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace loomtest
