// A log whose timestamps a current syslog daemon wrote in RFC 3339 form
// gives what its traditional twin gives: status, messages, run log,
// counters and both reports, byte for byte, also when the two forms mix
// and when the log is read as two halves.
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

using loomtest::acctLine;
using loomtest::ConfiguredRun;
using loomtest::readFile;

struct Outcome {
  int status;
  std::string out, err, runLog, text, html;
  loom::Counters counters;
};

Outcome runOnce(const std::string& config, const std::string& log,
                const std::vector<std::string>& args, bool halves) {
  ConfiguredRun run(config + "\nOUTPUT_FORMAT = both", log, args);
  run.r.prepare = [halves](loom::RunContext& c) { loomtest::readLogsIn(c, halves ? 2 : 0); };
  Outcome o;
  o.status = run.run();
  o.out = run.r.out.str();
  o.err = run.r.err.str();
  o.runLog = run.r.runLog();
  o.text = run.text();
  o.html = run.html();
  o.counters = run.counters();
  return o;
}

// The forms a line is given in turn: separator, fraction, zone.
struct Form {
  const char* separator;
  const char* fraction;
  const char* zone;
};
constexpr Form kForms[] = {{"T", "", "Z"},
                           {"T", ".123456", "+01:00"},
                           {"t", ".5", "z"},
                           {"T", "", "-05:30"}};

// "Jan 15 10:42:07 rest" as "2025-01-15T10:42:07<fraction><zone> rest".
std::string inRfc3339Form(const std::string& line, const Form& form) {
  static const std::string kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const std::size_t month = kMonths.find(line.substr(0, 3));
  if (line.size() < 15 || month == std::string::npos || month % 3 != 0) return line;
  const auto twoDigits = [](std::size_t n) {
    return std::string(1, static_cast<char>('0' + n / 10)) + static_cast<char>('0' + n % 10);
  };
  const std::size_t day = static_cast<std::size_t>(std::atoi(line.substr(4, 2).c_str()));
  return "2025-" + twoDigits(month / 3 + 1) + "-" + twoDigits(day) + form.separator + line.substr(7, 8) + form.fraction + form.zone +
         line.substr(15);
}

// Every line (or every second line) of `log` rewritten, in the forms in turn.
std::string rewritten(const std::string& log, bool everySecondOnly) {
  std::string result;
  std::size_t n = 0, start = 0;
  for (std::size_t nl; (nl = log.find('\n', start)) != std::string::npos; start = nl + 1, ++n) {
    const std::string line = log.substr(start, nl - start);
    const bool keep = everySecondOnly && n % 2 == 1;
    result += (keep ? line : inRfc3339Form(line, kForms[n % std::size(kForms)])) + "\n";
  }
  return result + log.substr(start);
}

struct TwinCase {
  std::string name;
  std::string config;
  std::vector<std::string> args;
  bool mixed;   // every second line keeps its traditional timestamp
  bool halves;  // read as two halves at once
};

class Rfc3339Log : public ::testing::TestWithParam<TwinCase> {};

// The example log, with days of one digit, a line that begins with a
// space and a CRLF line added.
std::string twinSourceLog() {
  const auto acct = [](const char* bytes1, const char* bytes2, const char* stamp) {
    return acctLine("192.168.1.7:1025/3", "10.1.2.3:80/0", bytes1, bytes2, "gw1", "05.01.1999",
                    stamp);
  };
  return readFile(std::string(LOOM_TEST_DATA_DIR) + "/../examples/router.log") +
         acct("1", "2", "Jan  5 10:42:07") + "\n" + acct("3", "4", "Feb  9 10:42:07") + "\r\n" +
         acct("5", "6", " Jan 15 10:42:07") + "\n";
}

TEST_P(Rfc3339Log, GivesWhatItsTraditionalTwinGives) {
  const TwinCase& c = GetParam();
  const std::string traditional = twinSourceLog();
  const std::string log = rewritten(traditional, c.mixed);
  ASSERT_NE(log.find("\n2025-01-05T10:42:07"), std::string::npos);
  ASSERT_NE(log.find("\n2025-01-14t08:14:26.5z gw"), std::string::npos);

  const Outcome twin = runOnce(c.config, traditional, c.args, false);
  const Outcome read = runOnce(c.config, log, c.args, c.halves);
  ASSERT_EQ(twin.status, 0) << twin.err;
  EXPECT_GT(twin.counters.matchedacctzeilen, 0u);
  EXPECT_EQ(read.status, twin.status);
  EXPECT_EQ(read.out, twin.out);
  EXPECT_EQ(read.err, twin.err);
  EXPECT_EQ(read.runLog, twin.runLog);
  EXPECT_EQ(read.text, twin.text);
  EXPECT_EQ(read.html, twin.html);
  EXPECT_EQ(read.counters.anzahlacctzeilen, twin.counters.anzahlacctzeilen);
  EXPECT_EQ(read.counters.matchedacctzeilen, twin.counters.matchedacctzeilen);
  EXPECT_EQ(read.counters.countDropped, twin.counters.countDropped);
}

const std::string kNets = "NETS_TO_ACCOUNT = 192.168.1.0/24\nOUTPUT_LEVEL = long\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, Rfc3339Log,
    ::testing::Values(
        TwinCase{"EveryRouter", kNets, {}, false, false},
        TwinCase{"OneRouterAndDay", kNets + "BRICK_NAME = gw1", {"-d", "15.01.1999"}, false,
                 false},
        TwinCase{"DroppedNetworks", kNets + "NETS_TO_DROP = 10.0.0.0/8", {"-d", "01.1999"},
                 false, false},
        // The router test sees the traditional timestamp, to the end of the line.
        TwinCase{"AnchoredRouterName",
                 kNets + "BRICK_NAME = ^(Jan 1[56]|Jan  5) [0-9:]{8} gw1 .* [0-9]+\\r?$", {},
                 false, false},
        TwinCase{"AnchoredRouterNameMixedForms",
                 kNets + "BRICK_NAME = ^(Jan 1[56]|Jan  5) [0-9:]{8} gw1 .* [0-9]+\\r?$", {},
                 true, false},
        TwinCase{"MixedForms", kNets, {"-d", "01.1999"}, true, false},
        TwinCase{"ReadAsHalves", kNets + "BRICK_NAME = gw1", {}, true, true}),
    [](const auto& info) { return info.param.name; });

}  // namespace
