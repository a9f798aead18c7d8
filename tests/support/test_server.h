#pragma once
// The throwaway PostgreSQL server that the test run starts
// (scripts/pg-test-server.sh, a CTest fixture) and the history stores made
// in it: each test gets a schema of its own, named in the URI's options.

#include <string>
#include <vector>

namespace loomtest {

struct TestServer {
  std::string uri;   // postgresql://loom:PASSWORD@/loomtest?host=DIR
  std::string dir;   // its directory, the socket's too
  std::string skip;  // why there is none, when there is none
};

// The server of this test run, read once from the fixture's file.
const TestServer& testServer();

// A new empty schema in the server and the URI whose connections use it.
std::string freshServerStore();

// The server's password, which no output may show.
std::string serverPassword();

// The same URI with the password changed.
std::string withWrongPassword(const std::string& uri);

// Stops the server at once (no clean shutdown), or starts it again.
void stopTestServer();
void startTestServer();

// The rows of a query in the server, each column in its text form (bytea
// as its bytes).
std::vector<std::vector<std::string>> serverRows(const std::string& uri, const std::string& sql);

}  // namespace loomtest
