// The command line of loomtabulator-history: the input's pieces between
// NUL bytes as the arguments. A wrong one ends in the usage stop and
// nothing else; the options of a right one keep their limits, and written
// back as a command line they read the same again.
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_runs.h"
#include "fuzz_targets.h"
#include "history_query/history_stop.h"
#include "history_query/iso_day.h"
#include "history_tool/history_command_line.h"

namespace loomfuzz {

namespace {

// Once this many arguments are split off, the rest of the input is ignored.
constexpr std::size_t kMostArguments = 64;

std::string_view formatName(loom::HistoryFormat format) {
  switch (format) {
    case loom::HistoryFormat::Json: return "json";
    case loom::HistoryFormat::Csv: return "csv";
    case loom::HistoryFormat::Prometheus: return "prometheus";
    // Text shares the return after the switch, which also gives a value outside the enumeration a
    // name.
    case loom::HistoryFormat::Text: break;
  }
  return "text";
}

// The options as arguments, each given once; --over only when it is a
// whole count, which reads back exactly.
std::vector<std::string> argumentsOf(const loom::HistoryOptions& o) {
  // Step, top and format are written even when they hold their defaults; the other options appear
  // only when set, so that an absent one stays absent on the second reading.
  std::vector<std::string> args;
  const auto add = [&args](const char* option, const std::optional<std::string>& value) {
    if (!value) return;
    args.emplace_back(option);
    args.push_back(*value);
  };
  add("-c", o.configFile);
  add("--database", o.database);
  add("--router", o.router);
  if (o.from) add("--from", loom::isoDay(*o.from));
  if (o.to) add("--to", loom::isoDay(*o.to));
  add("--by", std::string(loom::stepName(o.step)));
  add("--top", std::to_string(o.top));
  // Below 9e15, which is under 2^53, a double holds whole numbers exactly, so the printed digits
  // read back as the same value. 1500 is written as "1500", while 1.5 is left out. The caller has
  // already checked that the value is finite and not negative, so it has at most 16 digits and
  // fits the buffer.
  if (o.over && *o.over < 9e15 && *o.over == std::floor(*o.over)) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", *o.over);
    add("--over", std::string(text));
  }
  add("--format", std::string(formatName(o.format)));
  add("--dashboard", o.dashboard);
  add("--host", o.host);
  add("--group", o.group);
  if (o.groups) args.emplace_back("--groups");
  if (o.prefix) add("--prefix", std::to_string(*o.prefix));
  add("--site", o.site);
  return args;
}

// Pass withOver as false when argumentsOf left the threshold out; the second reading then has
// none, and comparing it would fail for no good reason.
bool same(const loom::HistoryOptions& a, const loom::HistoryOptions& b, bool withOver) {
  return a.configFile == b.configFile && a.database == b.database && a.router == b.router &&
         a.from == b.from && a.to == b.to && a.step == b.step && a.top == b.top &&
         (!withOver || a.over == b.over) && a.format == b.format && a.dashboard == b.dashboard &&
         a.host == b.host && a.group == b.group && a.groups == b.groups &&
         a.prefix == b.prefix && a.site == b.site;
}

}  // namespace

int historyCommandLine(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxFilterInput) return 0;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  // Empty pieces between two NUL bytes become empty arguments, but a final NUL adds none: "a",
  // NUL, NUL, "b" gives three arguments with an empty one in the middle, and "a", NUL gives one.
  while (!text.empty() && args.size() < kMostArguments) {
    const std::size_t nul = text.find('\0');
    args.emplace_back(text.substr(0, nul));
    text.remove_prefix(nul == std::string_view::npos ? text.size() : nul + 1);
  }

  loom::HistoryOptions o;
  loom::CommandLineAction action{};
  try {
    action = loom::parseHistoryCommandLine(args, o);
  } catch (const loom::HistoryStop& stop) {
    LOOMFUZZ_CHECK(stop.status == loom::kHistoryUsage);
    LOOMFUZZ_CHECK(stop.showUsage);
    LOOMFUZZ_CHECK(!stop.message.empty() && stop.message.back() == '\n');
    return 0;
  }
  // Only the Run action goes on to the option checks; with any other action the options are not
  // looked at.
  if (action != loom::CommandLineAction::Run) return 0;

  LOOMFUZZ_CHECK(o.configFile || o.database);
  if (o.from && o.to) LOOMFUZZ_CHECK(*o.from <= *o.to);
  for (const std::optional<long>& day : {o.from, o.to}) {
    // Each day must survive being written as a date and parsed again, which the rewritten command
    // line below relies on.
    if (day) LOOMFUZZ_CHECK(loom::parseDay(loom::isoDay(*day)) == *day);
  }
  LOOMFUZZ_CHECK(o.top >= 1 && o.top <= 1000000);
  if (o.over) LOOMFUZZ_CHECK(std::isfinite(*o.over) && *o.over >= 0);
  if (o.prefix) {
    LOOMFUZZ_CHECK(*o.prefix >= loom::kShortestPrefix && *o.prefix <= loom::kLongestPrefix);
  }
  // Host, group and groups exclude one another, and any of them also excludes prefix, dashboard
  // and site.
  const int subjects = (o.host ? 1 : 0) + (o.group ? 1 : 0) + (o.groups ? 1 : 0);
  LOOMFUZZ_CHECK(subjects <= 1);
  if (subjects == 1) LOOMFUZZ_CHECK(!o.prefix && !o.dashboard && !o.site);
  for (const std::optional<std::string>& named : {o.dashboard, o.host, o.group, o.site}) {
    if (named) LOOMFUZZ_CHECK(!named->empty());
  }

  loom::HistoryOptions again;
  try {
    // A failed check here throws PropertyViolated, which the handler below does not catch, so a
    // wrong action and a refused command line are reported as different violations.
    LOOMFUZZ_CHECK(loom::parseHistoryCommandLine(argumentsOf(o), again) ==
                   loom::CommandLineAction::Run);
  } catch (const loom::HistoryStop&) {
    fail("the options written back as a command line are refused");
  }
  // This must stay the same condition as the one in argumentsOf, or the comparison would expect a
  // threshold that was never written, or overlook one that was.
  const bool overWritten = o.over && *o.over < 9e15 && *o.over == std::floor(*o.over);
  LOOMFUZZ_CHECK(same(o, again, overWritten));
  return 0;
}

}  // namespace loomfuzz
