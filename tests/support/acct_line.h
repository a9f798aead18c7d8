#pragma once
// Accounting lines as the router writes them into syslog.

#include <string>

namespace loomtest {

// "<stamp> <router> ACCT: INET: <date> f7 f8 f9 <src> f11 <dest> f13
// <bytes1> f15 <bytes2>", without a line end. An endpoint is
// "address:port/interface"; the two byte counts add up.
std::string acctLine(const std::string& src, const std::string& dest,
                     const std::string& bytes1 = "1200", const std::string& bytes2 = "34000",
                     const std::string& router = "gw1", const std::string& date = "15.01.1999",
                     const std::string& stamp = "Jan 15 10:42:07");

// The example line: source 192.168.1.10:1025/3, destination 10.1.2.3:80/0,
// 1200 + 34000 bytes, 15.01.1999, router gw1.
inline const std::string kExampleLine = acctLine("192.168.1.10:1025/3", "10.1.2.3:80/0");

}  // namespace loomtest
