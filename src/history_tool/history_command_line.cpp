/*
 * Reads the arguments in one pass into HistoryOptions, each option taking its value through
 * valueOf, which also moves the loop past it. Rules about a single value are checked where it is
 * read. Rules about combinations wait until the loop is done, so the order of the options does not
 * matter to them. Every refusal goes through usageError, which throws, so the caller may find the
 * options partly filled. Help and version return from within the loop and skip the combination
 * rules.
 */
#include "history_tool/history_command_line.h"

#include <charconv>

#include "config/text_value.h"
#include "history_query/history_stop.h"
#include "history_query/iso_day.h"
#include "history_tool/byte_amount.h"

namespace loom {

namespace {

// The defaults and limits in this text are typed by hand: 10 entries and the step day repeat
// HistoryOptions, and 8 to 32 repeats kShortestPrefix and kLongestPrefix. Change them together.
constexpr std::string_view kUsage =
    "\n"
    "loomtabulator-history reports the traffic that loomtabulator runs kept in\n"
    "their history database, over any period. See loomtabulator-history(1)\n"
    "\n"
    "Usage: loomtabulator-history [-c CONFIG | --database FILE] [options]\n"
    "\n"
    "Options:\n"
    "  -c, --config-file CONFIG  read HISTORY_DATABASE, BRICK_NAME, HOST_GROUPS\n"
    "                            and BILLING_DAY from CONFIG\n"
    "      --database FILE       read the history database FILE, or the PostgreSQL\n"
    "                            database of a postgresql:// URI\n"
    "      --router PATTERN      the router, as BRICK_NAME names it\n"
    "      --from DATE           first day, DD.MM.YYYY or YYYY-MM-DD\n"
    "      --to DATE             last day, DD.MM.YYYY or YYYY-MM-DD\n"
    "      --cycle [YYYY-MM]     the billing cycle holding today (of BILLING_DAY),\n"
    "                            or the one that starts in the month YYYY-MM\n"
    "      --by day|week|month   the steps of the traffic series (default day)\n"
    "      --top N               entries per table (default 10)\n"
    "      --host ADDRESS        report one local host: sent and received bytes,\n"
    "                            hours, services and partners\n"
    "      --group NAME          report one group of HOST_GROUPS (or ungrouped)\n"
    "                            and its busiest hosts\n"
    "      --groups              report every group of HOST_GROUPS, ungrouped last\n"
    "      --prefix N            sum the address tables by /N networks (8 to 32)\n"
    "      --over BYTES          list source addresses (networks, the host, the\n"
    "                            groups) above BYTES (K, M, G, T: 1024-based) and\n"
    "                            exit with status 3 if there is one\n"
    "      --format text|json|csv|prometheus\n"
    "                            the document on standard output (default text)\n"
    "      --dashboard FILE      also write the dashboard page to FILE\n"
    "      --site DIRECTORY      also write the period's pages, one per host and\n"
    "                            group, linked, into DIRECTORY (replaced whole)\n"
    "      --check               check every key of CONFIG that loomtabulator or\n"
    "                            loomtabulator-history reads: one line per fault,\n"
    "                            exit status 5 if there is one\n"
    "  -v, --version             print version number, then exit\n"
    "  -?, --help                print this help, then exit\n"
    "\n"
    "Examples:\n"
    "loomtabulator-history -c /etc/loomtabulator.conf --from 01.01.2026 --to 31.01.2026 --over 50G\n"
    "loomtabulator-history -c /etc/loomtabulator.conf --from 01.01.2026 --host 192.168.1.20\n"
    "\n"
    "Report bugs to <loomtabulator@velmora.example>\n"
    "\n";

// As this never returns, callers use the value they tested right after the call, without an else:
// dayOf dereferences its day that way.
[[noreturn]] void usageError(const std::string& message) {
  throw HistoryStop(message + "\n", kHistoryUsage, true);
}

// The argument after the option at `pos`; "" is a value (the router of a
// configuration without BRICK_NAME), another option is none.
std::string valueOf(const std::vector<std::string>& args, std::size_t& pos) {
  const std::string& option = args[pos];
  // Only a dash with more text after it counts as an option, so a lone "-" is a value. A negative
  // number is not: "--top -5" is told that an argument is missing.
  if (pos + 1 >= args.size() || (args[pos + 1].size() > 1 && args[pos + 1][0] == '-')) {
    usageError("Option " + option + " requires an argument");
  }
  // Moves the caller's position onto the value; the loop's own step then goes on to the next
  // option. A caller must therefore call this once per value.
  return args[++pos];
}

// Gives the day number that parseDay finds in the value; the option's name is passed along only
// for the message.
long dayOf(const std::string& option, const std::string& value) {
  const std::optional<long> day = parseDay(value);
  if (!day) usageError("Option " + option + " takes a day as DD.MM.YYYY or YYYY-MM-DD: " + value);
  return *day;
}

}  // namespace

std::string_view historyUsage() { return kUsage; }

std::string historyVersionLine() {
  return std::string("loomtabulator-history is version ") + LOOM_VERSION_TEXT + "\n";
}

std::string_view stepName(Step step) {
  switch (step) {
    case Step::Week: return "week";
    case Step::Month: return "month";
    // Day leaves the switch for the return below, so that a value outside the enumeration also
    // yields a name.
    case Step::Day: break;
  }
  return "day";
}

CommandLineAction parseHistoryCommandLine(const std::vector<std::string>& args,
                                          HistoryOptions& o) {
  bool other = false;  // an option beside -c and --check
  for (std::size_t pos = 0; pos < args.size(); ++pos) {
    const std::string& arg = args[pos];
    // The first of these to be reached decides. "--help --top x" gives the help, while "--top x
    // --help" fails on the x before the help is seen.
    if (arg == "-?" || arg == "--help") return CommandLineAction::Help;
    if (arg == "-v" || arg == "--version") return CommandLineAction::Version;
    if (arg == "-c" || arg == "--config-file") {
      // This option and the others that require a value overwrite what an earlier use stored, so
      // the last one wins.
      o.configFile = valueOf(args, pos);
    } else if (arg == "--database") {
      o.database = valueOf(args, pos);
    } else if (arg == "--router") {
      o.router = valueOf(args, pos);
    } else if (arg == "--from") {
      o.from = dayOf(arg, valueOf(args, pos));
    } else if (arg == "--to") {
      o.to = dayOf(arg, valueOf(args, pos));
    } else if (arg == "--by") {
      const std::string v = valueOf(args, pos);
      if (equalsIgnoreAsciiCase(v, "day")) {
        o.step = Step::Day;
      } else if (equalsIgnoreAsciiCase(v, "week")) {
        o.step = Step::Week;
      } else if (equalsIgnoreAsciiCase(v, "month")) {
        o.step = Step::Month;
      } else {
        usageError("Allowed arguments for --by are: day, week or month");
      }
    } else if (arg == "--top") {
      const std::string v = valueOf(args, pos);
      std::size_t n = 0;
      const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
      // from_chars stops at the first character that is no digit, so end must be compared too:
      // "10x" parses as 10 but leaves the x. A number too large for n is reported in ec.
      if (ec != std::errc() || end != v.data() + v.size() || n == 0 || n > 1000000) {
        usageError("Option --top takes a number of entries from 1 to 1000000: " + v);
      }
      o.top = n;
    } else if (arg == "--over") {
      const std::string v = valueOf(args, pos);
      o.over = parseByteAmount(v);
      // Tests whether an amount was read, not whether it is zero: "--over 0" is accepted and lists
      // whatever has more than 0 bytes.
      if (!o.over) usageError("Option --over takes a byte count, with K, M, G or T: " + v);
    } else if (arg == "--format") {
      const std::string v = valueOf(args, pos);
      if (equalsIgnoreAsciiCase(v, "text")) {
        o.format = HistoryFormat::Text;
      } else if (equalsIgnoreAsciiCase(v, "json")) {
        o.format = HistoryFormat::Json;
      } else if (equalsIgnoreAsciiCase(v, "csv")) {
        o.format = HistoryFormat::Csv;
      } else if (equalsIgnoreAsciiCase(v, "prometheus")) {
        o.format = HistoryFormat::Prometheus;
      } else {
        usageError("Allowed arguments for --format are: text, json, csv or prometheus");
      }
    } else if (arg == "--dashboard") {
      o.dashboard = valueOf(args, pos);
      // valueOf lets an empty argument through for the sake of --router, so options that need a
      // real text refuse it themselves.
      if (o.dashboard->empty()) usageError("Option --dashboard requires a file name");
    } else if (arg == "--host") {
      o.host = valueOf(args, pos);
      if (o.host->empty()) usageError("Option --host requires an address");
    } else if (arg == "--group") {
      o.group = valueOf(args, pos);
      if (o.group->empty()) usageError("Option --group requires a group's name");
    } else if (arg == "--groups") {
      o.groups = true;
    } else if (arg == "--prefix") {
      const std::string v = valueOf(args, pos);
      int n = 0;
      const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
      // The bounds are inclusive: 8 and 32 pass, 7 and 33 are refused.
      if (ec != std::errc() || end != v.data() + v.size() || n < kShortestPrefix ||
          n > kLongestPrefix) {
        usageError("Option --prefix takes a prefix length from 8 to 32: " + v);
      }
      o.prefix = n;
    } else if (arg == "--site") {
      o.site = valueOf(args, pos);
      if (o.site->empty()) usageError("Option --site requires a directory");
    } else if (arg == "--cycle") {
      o.cycle = true;
      // The month is optional: a next argument that is no option is it.
      if (pos + 1 < args.size() && !(args[pos + 1].size() > 1 && args[pos + 1][0] == '-')) {
        const std::string& v = args[++pos];
        const std::optional<long> first =
            v.size() == 7 && v[4] == '-' ? parseDay(v + "-01") : std::nullopt;
        if (!first) usageError("Option --cycle takes a month as YYYY-MM: " + v);
        o.cycleMonth = first;
      }
    } else if (arg == "--check") {
      o.check = true;
    } else {
      // Arguments without a dash end here as well, unless an option before them took them as its
      // value.
      usageError("Unknown argument: " + arg);
    }
    // arg still refers to the option's own text although pos may have moved on to its value, so
    // the value is never compared here.
    if (arg != "-c" && arg != "--config-file" && arg != "--check") other = true;
  }
  // Comes before the general test for a database, so that --check without -c gets its own message.
  // "--check --database FILE" fails too, since --database sets other.
  if (o.check && (!o.configFile || other)) {
    usageError("Option --check reads the configuration of -c CONFIG and takes no other option");
  }
  if (!o.configFile && !o.database) usageError("Name the history database with -c CONFIG or --database FILE");
  // Equal days pass and make a period of one day. With only one end given there is nothing to
  // compare.
  if (o.from && o.to && *o.from > *o.to) usageError("The period ends before it starts (--from is after --to)");
  if (o.cycle && (o.from || o.to)) usageError("Option --cycle names the period: not with --from or --to");
  // Counts the subjects instead of testing pairs; a further kind of subject needs only one more
  // term, and the two rules below then cover it.
  const int subjects = (o.host ? 1 : 0) + (o.group ? 1 : 0) + (o.groups ? 1 : 0);
  if (subjects > 1) usageError("Choose one of --host, --group and --groups");
  if (subjects > 0 && o.prefix) {
    usageError("Option --prefix sums the period's address tables: not with --host, --group or "
               "--groups");
  }
  if (subjects > 0 && (o.dashboard || o.site)) {
    usageError("Options --dashboard and --site write the period's pages: not with --host, --group "
               "or --groups");
  }
  return CommandLineAction::Run;
}

}  // namespace loom
