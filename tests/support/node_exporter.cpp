/*
 * Starts an external metrics program as a child process and reads its metrics over loopback HTTP.
 * The constructor picks a port, forks and polls /metrics; a non-empty answer puts the child's pid
 * in pid_, and scrape() and the destructor act only when pid_ is positive. If no child gets that
 * far, pid_ stays -1 and reason_ says why, so a caller looks at reason() before relying on
 * scrape().
 */
#include "support/node_exporter.h"

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>

namespace loomtest {

namespace {

constexpr const char* kExporter = "/usr/bin/prometheus-node-exporter";

// A port on 127.0.0.1 that nothing listens on just now.
int freePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  // The address leaves sin_port at 0, so the kernel picks an unused port at bind and getsockname
  // reads it back; on failure the result stays 0.
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
    port = ntohs(a.sin_port);
  }
  ::close(s);
  return port;
}

// GET `path` from 127.0.0.1:port; the body, empty on any failure.
std::string httpGet(int port, const std::string& path) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return {};
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  // Limits each recv to ten seconds, so a silent server cannot hang the test.
  timeval wait{10, 0};
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  std::string response;
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    // With HTTP/1.0 and no keep-alive the server closes the connection after the body, which is
    // how the receive loop finds the end.
    const std::string request =
        "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\nAccept: text/plain\r\n\r\n";
    if (::send(s, request.data(), request.size(), MSG_NOSIGNAL) ==
        static_cast<ssize_t>(request.size())) {
      char buf[65536];
      for (ssize_t n; (n = ::recv(s, buf, sizeof buf, 0)) > 0;) {
        response.append(buf, static_cast<std::size_t>(n));
      }
    }
  }
  ::close(s);
  const std::size_t body = response.find("\r\n\r\n");
  // In "HTTP/1.0 200 OK" the match is at index 8; a missing " 200 " gives npos, which is above 12
  // too and so is refused.
  if (response.rfind("HTTP/1.", 0) != 0 || response.find(" 200 ") > 12 ||
      body == std::string::npos) {
    return {};
  }
  return response.substr(body + 4);
}

}  // namespace

NodeExporter::NodeExporter(const std::string& textfileDir) {
  if (::access(kExporter, X_OK) != 0) {
    reason_ = std::string(kExporter) + " is not installed";
    return;
  }
  // The port is free when looked at; another program may take it before
  // the exporter does, so a start that never answers is tried again.
  for (int attempt = 0; attempt < 5 && pid_ < 0; ++attempt) {
    port_ = freePort();
    const std::string listen = "--web.listen-address=127.0.0.1:" + std::to_string(port_);
    const std::string dir = "--collector.textfile.directory=" + textfileDir;
    const pid_t pid = ::fork();
    if (pid == 0) {
      std::freopen("/dev/null", "w", stdout);
      std::freopen("/dev/null", "w", stderr);
      ::execl(kExporter, kExporter, listen.c_str(), "--collector.disable-defaults",
              "--collector.textfile", dir.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    if (pid < 0) break;
    // 100 polls with 50 ms between them give the child about five seconds, plus the time of the
    // requests.
    for (int i = 0; i < 100; ++i) {
      if (!httpGet(port_, "/metrics").empty()) {
        pid_ = pid;
        break;
      }
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) break;  // it ended: try another port
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (pid_ < 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  if (pid_ < 0) reason_ = "the exporter did not start";
}

NodeExporter::~NodeExporter() {
  // kill with -1 would signal every process this one may signal, hence the guard; waitpid then
  // reaps the child.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

std::string NodeExporter::scrape() const { return pid_ > 0 ? httpGet(port_, "/metrics") : ""; }

}  // namespace loomtest
