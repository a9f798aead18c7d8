#pragma once
// A generated log for runs whose history the reader reads back.

#include <string>

#include "support/test_support.h"

namespace historytest {

// Five days of a router's lines: 40 inside hosts, 25 outside ones, a few
// services, both directions, and another router's lines between them.
inline std::string generatedLog() {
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
    log += loomtest::acctLine(inbound ? outside : inside, inbound ? inside : outside,
                    std::to_string(next(5000)), std::to_string(next(90000)),
                    next(8) == 0 ? "gw2" : "gw1", date, stamp) +
           "\n";
  }
  return log;
}

}  // namespace historytest
