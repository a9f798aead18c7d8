// Cutting a line into fields and an endpoint into address, port and
// interface.
#include <gtest/gtest.h>

#include <random>

#include "net/address_text.h"
#include "accounting/endpoint.h"
#include "accounting/field_cutter.h"

namespace {

using loom::cutEndpoint;
using loom::cutFields;
using loom::Fields;

struct FieldCase {
  std::string line;
  std::vector<std::string> fields;  // the rest up to field 16 must be empty
};

class FieldCutting : public ::testing::TestWithParam<FieldCase> {};

TEST_P(FieldCutting, CutsAtRunsOfSpacesOnly) {
  Fields f;
  f.fill("stale");
  cutFields(GetParam().line, f);
  for (std::size_t i = 0; i < loom::kFieldCount; ++i) {
    const std::string want = i < GetParam().fields.size() ? GetParam().fields[i] : "";
    EXPECT_EQ(f[i], want) << "field " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FieldCutting,
    ::testing::Values(
        FieldCase{"", {}}, FieldCase{"a", {"a"}}, FieldCase{"a   b", {"a", "b"}},
        FieldCase{" a b", {"", "a", "b"}},         // a leading space shifts every field
        FieldCase{"   a", {"", "a"}},
        FieldCase{"a\tb c", {"a\tb", "c"}},        // a tab belongs to its field
        FieldCase{"a b\r", {"a", "b\r"}},          // the "\r" of a CRLF line stays
        FieldCase{"a b  ", {"a", "b"}},
        FieldCase{std::string("a\0b c", 5), {std::string("a\0b", 3), "c"}},
        // Lines longer than one 16-byte step, runs of spaces across steps.
        FieldCase{std::string(20, ' ') + "a", {"", "a"}},
        FieldCase{"abcdefghijklmno" + std::string(20, ' ') + "p  ", {"abcdefghijklmno", "p"}},
        FieldCase{"0 1 2 3 4 5 6 7 8 9 a b c d e f g h",
                  {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "a", "b", "c", "d", "e",
                   "f", "g"}},
        FieldCase{"0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18",
                  {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13",
                   "14", "15", "16"}},
        // Field 16 ends at the next space: nothing of field 17 leaks in.
        FieldCase{"0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\x01 tail",
                  {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13",
                   "14", "15", "16\x01"}}));

// Fields and runs of spaces that end, start or cross a 64-byte boundary
// (where a wide cutter would split the line), lines that end at one, and
// lines shorter than 64 bytes.
std::vector<std::string> splitAtSpaces(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t i = 0;
  if (!line.empty() && line[0] == ' ') fields.emplace_back();
  while (fields.size() < loom::kFieldCount) {
    while (i < line.size() && line[i] == ' ') ++i;
    if (i == line.size()) break;
    const std::size_t end = std::min(line.find(' ', i), line.size());
    fields.push_back(line.substr(i, end - i));
    i = end;
  }
  return fields;
}

TEST(FieldCutting, FieldsAtBlockEdges) {
  std::vector<std::string> lines;
  for (std::size_t length : {1, 2, 62, 63, 64, 65, 66, 127, 128, 129, 191, 192, 193, 300}) {
    for (std::size_t space : {std::size_t{0}, std::size_t{1}, std::size_t{62}, std::size_t{63},
                              std::size_t{64}, std::size_t{65}, std::size_t{127},
                              std::size_t{128}, length - 1}) {
      std::string line(length, 'x');
      if (space < length) line[space] = ' ';
      lines.push_back(line);
      // A run of spaces from there on to the next edge.
      std::string run = line;
      for (std::size_t k = space; k < std::min(length, space + 66); ++k) run[k] = ' ';
      lines.push_back(run);
    }
    // Many one-byte fields: field 16 ends inside the first or second block.
    std::string many;
    for (std::size_t k = 0; k < length; ++k) many += k % 2 ? ' ' : char('a' + k % 26);
    lines.push_back(many);
    lines.push_back(" " + many);
  }
  for (const std::string& line : lines) {
    Fields f;
    f.fill("stale");
    const std::vector<std::string> want = splitAtSpaces(line);
    EXPECT_EQ(cutFields(line, f), want.size()) << '"' << line << '"';
    for (std::size_t i = 0; i < loom::kFieldCount; ++i) {
      EXPECT_EQ(f[i], i < want.size() ? want[i] : "") << "field " << i << " of \"" << line << '"';
    }
  }
}

// Lines of random lengths and runs of spaces, cut whole and behind a
// first field as the RFC 3339 reading cuts them.
TEST(FieldCutting, RandomLinesAgreeWithASplitAtSpaces) {
  std::mt19937 rng(5);
  for (int i = 0; i < 20000; ++i) {
    std::string line;
    const std::size_t length = rng() % 300;
    for (std::size_t k = 0; k < length; ++k) line += rng() % 3 == 0 ? ' ' : "ab\t"[rng() % 3];
    Fields f;
    f.fill("stale");
    const std::vector<std::string> want = splitAtSpaces(line);
    ASSERT_EQ(cutFields(line, f), want.size()) << '"' << line << '"';
    for (std::size_t k = 0; k < loom::kFieldCount; ++k) {
      ASSERT_EQ(f[k], k < want.size() ? want[k] : "") << "field " << k << " of \"" << line << '"';
    }
    // Behind field 2: spaces at the start only separate.
    std::vector<std::string> rest = splitAtSpaces(line);
    if (!line.empty() && line[0] == ' ') rest.erase(rest.begin());
    f.fill("stale");
    const std::size_t n = loom::cutFieldsFrom(line, 3, f);
    ASSERT_EQ(n, std::min(loom::kFieldCount, 3 + rest.size())) << '"' << line << '"';
    for (std::size_t k = 3; k < loom::kFieldCount; ++k) {
      ASSERT_EQ(f[k], k - 3 < rest.size() ? rest[k - 3] : "") << "field " << k;
    }
  }
}

struct EndpointCase {
  std::string text, address, port, interface;
};

class EndpointCutting : public ::testing::TestWithParam<EndpointCase> {};

TEST_P(EndpointCutting, CutsAtColonAndSlashAlike) {
  const loom::Endpoint e = cutEndpoint(GetParam().text);
  EXPECT_EQ(e.address, GetParam().address);
  EXPECT_EQ(e.port, GetParam().port);
  EXPECT_EQ(e.interface, GetParam().interface);
  const loom::AddressedEndpoint r = loom::readEndpoint(GetParam().text);
  EXPECT_EQ(r.address, GetParam().address);
  EXPECT_EQ(r.port, GetParam().port);
  EXPECT_EQ(r.interface, GetParam().interface);
}

// Reading the address on the way must give what cutting the endpoint and
// then converting the address gives, for addresses of every shape.
TEST(EndpointReading, AgreesWithCuttingThenConverting) {
  std::vector<std::string> texts = {
      "1.2.3.4",      "1.2.3.4:80/1", "0.0.0.0",      "255.255.255.255", "256.1.1.1",
      "01.2.3.4",     "1.2.3.04",     "1.2.3.0",      "999.999.999.999", "1.2.3",
      "1.2.3.4.5",    "1.2.3.4x:80",  "1234.1.1.1",   "1.2.3.1234",      "1..2.3",
      ".1.2.3",       "1.2.3.",       "-1.2.3.4",     "1.2.3.9e1/2",     "host:80/0",
      ":80/0",        "",             "10.0.300.0/4", "1.2.3.4/0:80",    "1.2.3.4:"};
  std::mt19937 rng(11);
  const std::string alphabet = "0123456789..::/ax-";
  for (int i = 0; i < 20000; ++i) {
    std::string t;
    const std::size_t length = rng() % 34;
    for (std::size_t k = 0; k < length; ++k) t += alphabet[rng() % alphabet.size()];
    texts.push_back(t);
    // Nearly an address: groups of zero to four digits, a random tail.
    std::string quad;
    for (int g = 0; g < 4; ++g) {
      if (g > 0) quad += '.';
      for (std::size_t k = rng() % 5; k > 0; --k) quad += char('0' + rng() % 10);
    }
    texts.push_back(quad + t.substr(0, rng() % 8));
    // Ports and interfaces of every length, leading zeros and all.
    std::string port = quad + ':';
    for (std::size_t k = rng() % 7; k > 0; --k) port += char('0' + rng() % 10);
    port += '/';
    for (std::size_t k = rng() % 7; k > 0; --k) port += char('0' + rng() % 10);
    texts.push_back(port);
  }
  for (const std::string& text : texts) {
    const loom::Endpoint cut = cutEndpoint(text);
    const loom::AddressedEndpoint read = loom::readEndpoint(text);
    // Read inside a line whose bytes after it look like an endpoint too.
    std::string line = "x " + text;
    const std::size_t after = rng() % 40;
    for (std::size_t k = 0; k < after; ++k) line += alphabet[rng() % alphabet.size()];
    const loom::AddressedEndpoint inLine =
        loom::readEndpoint(std::string_view(line).substr(2, text.size()), line);
    EXPECT_EQ(inLine.address, cut.address) << text;
    EXPECT_EQ(inLine.port, cut.port) << text;
    EXPECT_EQ(inLine.interface, cut.interface) << text;
    EXPECT_EQ(inLine.ip, read.ip) << text;
    EXPECT_EQ(inLine.quad, read.quad) << text;
    EXPECT_EQ(read.address, cut.address) << text;
    EXPECT_EQ(read.port, cut.port) << text;
    EXPECT_EQ(read.interface, cut.interface) << text;
    EXPECT_EQ(read.ip, loom::ipToInt(cut.address)) << text;
    std::uint32_t number = 0;
    const bool quad = loom::canonicalQuad(cut.address, number);
    EXPECT_EQ(read.quad, quad) << text;
    if (quad) {
      EXPECT_EQ(read.ip, number) << text;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EndpointCutting,
    ::testing::Values(EndpointCase{"192.168.1.10:1025/3", "192.168.1.10", "1025", "3"},
                      EndpointCase{"10.1.2.3", "10.1.2.3", "", ""},
                      EndpointCase{"10.1.2.3/0:80", "10.1.2.3", "0", "80"},
                      EndpointCase{"10.1.2.3:80/0/7", "10.1.2.3", "80", "0"},
                      EndpointCase{"10.1.2.3:80/0:7/8", "10.1.2.3", "80", "0"},
                      EndpointCase{"10.1.2.3:", "10.1.2.3", "", ""},
                      EndpointCase{"::/", "", "", ""}, EndpointCase{"", "", "", ""},
                      EndpointCase{"host:http/eth0", "host", "http", "eth0"}));

}  // namespace
