// The connection to a history server: the parameters it is made with (a
// bounded connect wait and keepalives unless the user sets them), a server
// that takes the connection and never answers, and the messages of a failed
// connection, which never show a password.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "history/database_uri.h"
#include "history/server/pg_connection.h"

namespace {

using loom::HistoryError;
using namespace std::chrono_literals;

// An environment variable unset (or set) for a scope.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

std::map<std::string, std::string> parametersOf(const std::string& uri) {
  std::map<std::string, std::string> out;
  for (const auto& [keyword, value] : loom::connectionParameters(uri)) {
    EXPECT_TRUE(out.emplace(keyword, value).second) << keyword << " given twice";
  }
  return out;
}

TEST(ServerConnectionParameters, TheUsersOwnWinOverTheDefaults) {
  const ScopedVariable noTimeout("PGCONNECT_TIMEOUT", nullptr);
  const std::string connectDefault = std::to_string(loom::kConnectTimeout);
  struct Case {
    const char* uri;
    std::map<std::string, std::string> expected;  // "" where the key must be absent
  } cases[] = {
      {"postgresql://db.example/traffic",
       {{"connect_timeout", connectDefault},
        {"keepalives", "1"},
        {"keepalives_idle", "60"},
        {"keepalives_interval", "10"},
        {"keepalives_count", "6"},
        {"host", "db.example"},
        {"dbname", "traffic"}}},
      {"postgresql://db.example/traffic?connect_timeout=3", {{"connect_timeout", "3"}}},
      {"postgresql://db.example/traffic?connect_timeout=0", {{"connect_timeout", "0"}}},
      // An empty value is none, for the client library too.
      {"postgresql://db.example/traffic?connect_timeout=", {{"connect_timeout", connectDefault}}},
      {"postgresql://db.example/traffic?keepalives=0&keepalives_idle=5",
       {{"keepalives", "0"}, {"keepalives_idle", "5"}, {"connect_timeout", connectDefault}}},
      // The scheme in any case; the user part as the library reads it.
      {"POSTGRESQL://u:p%40ss?word@db.example:5433/traffic?sslmode=require",
       {{"user", "u"},
        {"password", "p@ss?word"},
        {"host", "db.example"},
        {"port", "5433"},
        {"sslmode", "require"},
        {"connect_timeout", connectDefault}}},
      {"postgresql:///traffic?host=/run/pg&password=s3cret",
       {{"host", "/run/pg"}, {"password", "s3cret"}, {"port", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    const std::map<std::string, std::string> params = parametersOf(c.uri);
    for (const auto& [keyword, value] : c.expected) {
      const auto it = params.find(keyword);
      if (value.empty()) {
        EXPECT_EQ(it, params.end()) << keyword;
      } else {
        ASSERT_NE(it, params.end()) << keyword;
        EXPECT_EQ(it->second, value) << keyword;
      }
    }
  }
}

TEST(ServerConnectionParameters, TheEnvironmentsConnectWaitIsKept) {
  const ScopedVariable timeout("PGCONNECT_TIMEOUT", "7");
  // The client library reads the variable itself; no default overrides it.
  EXPECT_EQ(parametersOf("postgresql://db.example/traffic").count("connect_timeout"), 0u);
  EXPECT_EQ(parametersOf("postgresql://db.example/traffic?connect_timeout=3")["connect_timeout"],
            "3");
}

// A server on 127.0.0.1 that takes connections and then says nothing: at
// once, after a login as the protocol has it (no password asked for), or
// after the login and the answer to the session's first statement.
// Should a connection still be waiting after a minute, it closes it, so
// that a missing wait fails the test instead of hanging it.
class MuteServer {
 public:
  enum class Mode { Silent, AfterLogin, AfterSetup };

  explicit MuteServer(Mode mode) : mode_(mode) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), size) != 0 ||
        ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
      ADD_FAILURE() << "cannot listen on 127.0.0.1";
      return;
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~MuteServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
  }
  MuteServer(const MuteServer&) = delete;
  MuteServer& operator=(const MuteServer&) = delete;

  int port() const { return port_; }
  int accepted() const { return accepted_; }

 private:
  void serve() {
    std::vector<int> connections;
    const auto giveUp = std::chrono::steady_clock::now() + 60s;
    while (!stop_ && std::chrono::steady_clock::now() < giveUp) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 50) != 1) continue;
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      ++accepted_;
      connections.push_back(fd);
      if (mode_ != Mode::Silent && logIn(fd) && mode_ == Mode::AfterSetup) answerSetup(fd);
    }
    for (int fd : connections) ::close(fd);
  }

  static bool readFully(int fd, unsigned char* to, std::size_t size) {
    while (size > 0) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 10000) != 1) return false;
      const ssize_t n = ::read(fd, to, size);
      if (n <= 0) return false;
      to += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  static void put32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift));
  }

  static void message(std::string& out, char type, const std::string& body) {
    out.push_back(type);
    put32(out, static_cast<std::uint32_t>(body.size() + 4));
    out += body;
  }

  static std::uint32_t get32(const unsigned char* from) {
    return std::uint32_t(from[0]) << 24 | from[1] << 16 | from[2] << 8 | from[3];
  }

  static bool writeAll(int fd, const std::string& data) {
    return ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
  }

  // Refuses encryption, takes the startup message, and says the login went
  // well and the server is ready.
  static bool logIn(int fd) {
    for (;;) {
      unsigned char head[4];
      if (!readFully(fd, head, 4)) return false;
      const std::uint32_t length = get32(head);
      if (length < 8 || length > 10000) return false;
      std::vector<unsigned char> body(length - 4);
      if (!readFully(fd, body.data(), body.size())) return false;
      const std::uint32_t code = get32(body.data());
      constexpr std::uint32_t kSslRequest = 80877103, kGssRequest = 80877104;
      if (code == kSslRequest || code == kGssRequest) {
        if (::write(fd, "N", 1) != 1) return false;
        continue;
      }
      std::string reply;
      std::string ok;
      put32(ok, 0);
      message(reply, 'R', ok);
      message(reply, 'S', std::string("server_version") + '\0' + "15.0" + '\0');
      message(reply, 'S', std::string("client_encoding") + '\0' + "UTF8" + '\0');
      message(reply, 'Z', "I");
      return writeAll(fd, reply);
    }
  }

  // Takes the session's first statement (two SETs) and answers it.
  static void answerSetup(int fd) {
    unsigned char head[5];
    if (!readFully(fd, head, 5) || head[0] != 'Q') return;
    const std::uint32_t length = get32(head + 1);
    if (length < 4 || length > 10000) return;
    std::vector<unsigned char> body(length - 4);
    if (!readFully(fd, body.data(), body.size())) return;
    std::string reply;
    message(reply, 'C', std::string("SET") + '\0');
    message(reply, 'C', std::string("SET") + '\0');
    message(reply, 'Z', "I");
    writeAll(fd, reply);
  }

  Mode mode_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

std::string errorOf(const std::string& uri, std::chrono::milliseconds statementWait = 15min) {
  try {
    loom::PgConnection db(uri, statementWait);
  } catch (const HistoryError& e) {
    return e.message;
  }
  ADD_FAILURE() << "connected to " << uri;
  return {};
}

TEST(ServerConnectionWaits, AServerThatNeverAnswersEndsInAHistoryError) {
  struct Case {
    MuteServer::Mode mode;
    std::string query;  // the URI's parameters
    std::chrono::milliseconds statementWait;
    std::string expected;
  } cases[] = {
      // The wait for the login; the library's own wait has 2 s at least.
      {MuteServer::Mode::Silent, "connect_timeout=2&sslmode=disable&gssencmode=disable", 15min,
       "cannot connect: "},
      {MuteServer::Mode::Silent, "connect_timeout=2", 15min, "cannot connect: "},
      // Logged in, then silent: the first statement's wait ends it.
      {MuteServer::Mode::AfterLogin, "sslmode=disable&gssencmode=disable", 300ms,
       "cannot set up the session: timeout: no answer from the server in 300 ms"},
      {MuteServer::Mode::AfterLogin, "sslmode=prefer", 2s,
       "cannot set up the session: timeout: no answer from the server in 2 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    MuteServer server(c.mode);
    const std::string uri = "postgresql://loom:Zq7mute@127.0.0.1:" +
                            std::to_string(server.port()) + "/loomtest?" + c.query;
    const std::string message = errorOf(uri, c.statementWait);
    EXPECT_EQ(message.rfind("history database " + loom::shownDatabaseName(uri) + ": ", 0), 0u)
        << message;
    EXPECT_NE(message.find(c.expected), std::string::npos) << message;
    EXPECT_NE(message.find("timeout"), std::string::npos) << message;
    EXPECT_EQ(message.find("Zq7"), std::string::npos) << message;
    EXPECT_GE(server.accepted(), 1);
  }
}

TEST(ServerConnectionWaits, AServerThatStopsAnsweringInTheSessionEndsInAHistoryError) {
  MuteServer server(MuteServer::Mode::AfterSetup);
  const std::string uri = "postgresql://loom:Zq7mute@127.0.0.1:" + std::to_string(server.port()) +
                          "/loomtest?sslmode=disable&gssencmode=disable";
  const std::string where = "history database " + loom::shownDatabaseName(uri) + ": ";
  loom::PgConnection db(uri, 300ms);
  const loom::PgParam router{"gw1"};
  try {
    db.query("SELECT day FROM days WHERE router = $1", {&router, 1}, "cannot read the days");
    ADD_FAILURE() << "the statement got an answer";
  } catch (const HistoryError& e) {
    EXPECT_EQ(e.message,
              where + "cannot read the days: timeout: no answer from the server in 300 ms");
  }
  // The connection is given up: the next statement fails at once.
  try {
    db.exec("ROLLBACK", "cannot end the transaction");
    ADD_FAILURE() << "the statement got an answer";
  } catch (const HistoryError& e) {
    EXPECT_EQ(e.message, where + "cannot end the transaction: the connection was given up when "
                                 "the server stopped answering");
  }
}

// A port on 127.0.0.1 that refuses connections: bound, not listening.
class ClosedPort {
 public:
  ClosedPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), size) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
      ADD_FAILURE() << "cannot bind on 127.0.0.1";
    }
    port_ = ntohs(addr.sin_port);
  }
  ~ClosedPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;
  std::string port() const { return std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST(ServerConnectionMessages, NoFormOfAPasswordIsShown) {
  const ClosedPort closed;
  const std::string at = "@127.0.0.1:" + closed.port() + "/loomtest";
  const std::string host = "127.0.0.1:" + closed.port() + "/loomtest";
  // Every password holds "Zq7", which no message may show.
  struct Case {
    std::string uri;
    std::string reason;  // a part of the client library's reason
  } cases[] = {
      {"postgresql://loom:Zq7pw" + at, "refused"},
      {"POSTGRESQL://loom:Zq7pw" + at, "refused"},
      // Characters the client library takes into the password.
      {"postgresql://loom:Zq7?pw" + at, "refused"},
      {"postgresql://loom:Zq7#pw" + at + "?sslmode=disable", "refused"},
      // Escapes the library rejects, quoting them as written.
      {"postgresql://loom:Zq7%00pw" + at, "%00"},
      {"postgresql://loom:Zq7%zzpw" + at, "percent-encoded"},
      {"postgresql://" + host + "?password=Zq7%00pw", "%00"},
      {"postgresql://" + host + "?pass%77ord=Zq7%00pw", "%00"},
      // Passwords the library never reads: a second '?', a keyword in
      // capitals, a host list it rejects while quoting the whole URI.
      {"postgresql://" + host + "?sslmode=disable?password=Zq7pw", "sslmode"},
      {"postgresql://" + host + "?PASSWORD=Zq7pw", "PASSWORD"},
      {"postgresql://loom:Zq7?pw@[::1/loomtest", "IPv6"},
      {"postgresql://loom:Zq7#pw@[::1/loomtest", "IPv6"},
      {"postgresql://loom:p%40Zq7@[::1/loomtest", "IPv6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    const std::string message = errorOf(c.uri);
    EXPECT_EQ(message.rfind("history database " + loom::shownDatabaseName(c.uri) +
                                ": cannot connect: ",
                            0),
              0u)
        << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    EXPECT_EQ(message.find("Zq7"), std::string::npos) << message;
    EXPECT_EQ(loom::shownDatabaseName(c.uri).find("Zq7"), std::string::npos);
    EXPECT_EQ(loom::shownInArguments(c.uri).find("Zq7"), std::string::npos);
  }
}

}  // namespace
