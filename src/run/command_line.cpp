/*
 * Walks the arguments once from left to right and stores option values and log file names in the
 * run's settings, so options and files may be mixed. takeValue pulls an option's value out of the
 * argument list; level, format and date values are checked before they are stored. Help and
 * version requests write to ctx.out and end the walk with false, while a bad argument raises
 * FatalStop. Settings stored before either exit stay in place.
 */
#include "run/command_line.h"

#include <string>
#include <string_view>

#include "config/text_value.h"
#include "run/context.h"
#include "output/fatal.h"

namespace loom {

namespace {

constexpr const char* kNoLogfile =
    "No logfile to analyze. Usage: loomtabulator [options] logfile\n"
    "Use loomtabulator -? for help\n";

constexpr const char* kUsage =
    "\n"
    "LOOMtabulator analyzes the ip-accounting-messages in a Brick syslog-file and\n"
    "generates various traffic reports. See loomtabulator.conf and loomtabulator(1)\n"
    "\n"
    "Usage: loomtabulator [options] LOGFILE\n"
    "\n"
    "Options:\n"
    "  -c, --config-file=CONFIG       use config-file CONFIG\n"
    "  -l, --level=long|short|compact set output-level\n"
    "  -f, --format=text|html|both    set output-format\n"
    "  -d, --date=DD.MM.YYYY|MM.YYYY  set date to analyze\n"
    "  -v, --version                  print version number, then exit\n"
    "  -?, --help                     print this help, then exit\n"
    "\n"
    "LOGFILE is the name of the syslog-file you want to be analyzed\n"
    "\n"
    "Example:\n"
    "loomtabulator -c my.conf -l short -f html /var/log/bricklog-0199\n"
    "\n"
    "Report bugs to <loomtabulator@velmora.example>\n"
    "\n"
    "LOOMtabulator is (c) 1999-2026 velmora\n"
    "\n";

// "0" counts as missing just like an empty text, so a log file of that name has to be given as
// "./0".
bool isNoText(std::string_view s) { return s.empty() || s == "0"; }

// The length is tested first, so a range running past the end gives false instead of a read
// outside `s`.
bool digits(std::string_view s, std::size_t from, std::size_t count) {
  if (from + count > s.size()) return false;
  for (std::size_t i = from; i < from + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

// DD.MM.YYYY or MM.YYYY; the digits are not checked for a real date.
bool isDateArgument(std::string_view s) {
  // The length picks the form: in "31.12.1999" the digit groups start at 0, 3 and 6, in "12.1999"
  // at 0 and 3.
  if (s.size() == 10) {
    return digits(s, 0, 2) && s[2] == '.' && digits(s, 3, 2) && s[5] == '.' &&
           digits(s, 6, 4);
  }
  if (s.size() == 7) return digits(s, 0, 2) && s[2] == '.' && digits(s, 3, 4);
  return false;
}

// Removes the entry after the option at `pos` and returns it. A missing
// value, "" or "0", or the next option ("-x", "--x") is no value; "-" alone
// is (it names standard input for -c).
std::string takeValue(RunContext& ctx, std::size_t pos, const char* missing) {
  std::size_t valuePos = pos + 1;
  if (valuePos >= ctx.args.size()) throw FatalStop(missing);
  std::string value = ctx.args[valuePos];
  if (isNoText(value) || (value.size() > 1 && value[0] == '-')) {
    throw FatalStop(missing);
  }
  // With {"-l", "short", "log"} and `pos` 0 the list becomes {"-l", "log"}, so the caller's next
  // step to 1 lands on the log file.
  ctx.args.erase(ctx.args.begin() + static_cast<std::ptrdiff_t>(valuePos));
  return value;
}

}  // namespace

void showUsage(RunContext& ctx) { ctx.out.write(kUsage); }

bool parseCommandline(RunContext& ctx) {
  Settings& s = ctx.settings;
  // Tested before the walk, so an empty first argument stops the run even if --help follows.
  if (ctx.args.empty() || isNoText(ctx.args.front())) throw FatalStop(kNoLogfile);

  // The list shrinks while it is walked: a value taken by an option is
  // removed and never visited itself.
  for (std::size_t pos = 0; pos < ctx.args.size(); ++pos) {
    const std::string arg = ctx.args[pos];
    if (arg == "-?" || arg == "--help") {
      showUsage(ctx);
      // Leaving here skips the log file check at the end, so help needs no file name, and later
      // arguments are not looked at.
      return false;
    }
    if (arg == "-v" || arg == "--version") {
      ctx.out.write(std::string("LOOMtabulator is version ") + actualversion + "\n");
      return false;
    }
    if (arg == "-l" || arg == "--level") {
      std::string v = takeValue(ctx, pos, "Option -l|--level requires an argument\n");
      if (!equalsIgnoreAsciiCase(v, "compact") && !equalsIgnoreAsciiCase(v, "short") &&
          !equalsIgnoreAsciiCase(v, "long")) {
        throw FatalStop("Allowed arguments for -l|-level are: COMPACT, SHORT or LONG\n");
      }
      // Stored in upper case however it was typed: "Short" becomes "SHORT". A repeated option
      // overwrites the earlier value.
      s.CFG_OUTPUT_LEVEL = upperAscii(v);
    } else if (arg == "-f" || arg == "--format") {
      std::string v = takeValue(ctx, pos, "Option -f|--format requires an argument\n");
      if (!equalsIgnoreAsciiCase(v, "text") && !equalsIgnoreAsciiCase(v, "html") &&
          !equalsIgnoreAsciiCase(v, "both")) {
        throw FatalStop("Allowed arguments for -f|--format are: TEXT, HTML or BOTH\n");
      }
      s.CFG_OUTPUT_FORMAT = upperAscii(v);
    } else if (arg == "-d" || arg == "--date") {
      std::string v = takeValue(ctx, pos, "Option -d|--date requires an argument\n");
      if (!isDateArgument(v)) {
        throw FatalStop("Allowed arguments for -d|--date are: DD.MM.YYYY or MM.YYYY\n");
      }
      s.CFG_DATE = v;
    } else if (arg == "-c" || arg == "--config-file") {
      s.configfile = takeValue(ctx, pos, "Option -c|--config-file requires an argument\n");
    } else if (!arg.empty() && arg[0] == '-') {
      // A lone "-" ends up here too: it is accepted as an option's value but not as a log file
      // name.
      throw FatalStop("Unknown option: " + arg + ". Use loomtabulator -? for usage\n");
    } else if (isNoText(arg)) {
      throw FatalStop(kNoLogfile);
    } else {
      // Every log file is read, in the order given.
      s.logfiles.push_back(arg);
    }
  }

  if (s.logfiles.empty()) throw FatalStop(kNoLogfile);
  // Filled in after the walk, so a path given with -c is kept.
  if (!s.configfile) s.configfile = "/etc/loomtabulator.conf";
  return true;
}

}  // namespace loom
