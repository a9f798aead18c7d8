/*
 * Turns the "key = value" lines of the configuration into a map and fills the settings from it,
 * writing a warning to the run log for many of the defaults it has to use. The order of the steps
 * matters: the date and the output format must be settled before the report names, because a
 * default name contains the date and is given only for a format that is written. A file that
 * cannot be opened leads to a short set of defaults, while a file that was read but names no
 * networks to account ends in a FatalStop.
 */
#include "config/config_file.h"

#include <cerrno>
#include <fcntl.h>
#include <iostream>
#include <iterator>
#include <unistd.h>

#include "config/text_value.h"
#include "output/fatal.h"
#include "output/file_id.h"
#include "output/run_log.h"

namespace loom {

namespace {

// What reading the configuration works on.
struct ConfigRun {
  Settings& settings;
  RunLog& runLog;
  std::istream& in;  // the file "-" stands for
};

bool isConfigSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && isConfigSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isConfigSpace(s.back())) s.remove_suffix(1);
  return s;
}

void processLine(std::string_view line, ConfigMap& config) {
  // The cut comes before the trim, so white space in front of a comment goes too, and a line
  // holding only a comment ends up empty and is skipped.
  if (std::size_t hash = line.find('#'); hash != std::string_view::npos) {
    line = line.substr(0, hash);  // a value cannot hold "#"
  }
  line = trim(line);
  if (line.empty()) return;
  std::size_t eq = line.find('=');
  // A key without "=" is stored with no value, which lookup() returns just as it does for a
  // missing key. It still replaces a value from an earlier line.
  if (eq == std::string_view::npos) {
    config.insert_or_assign(std::string(line), std::nullopt);
    return;
  }
  // Only the first "=" separates: "A = b=c" gives the key "A" and the value "b=c". The outer ends
  // are trimmed already, so only the sides facing the "=" are left to do.
  std::string_view key = line.substr(0, eq);
  std::string_view value = line.substr(eq + 1);
  while (!key.empty() && isConfigSpace(key.back())) key.remove_suffix(1);
  while (!value.empty() && isConfigSpace(value.front())) value.remove_prefix(1);
  // The last line for a key wins.
  config.insert_or_assign(std::string(key), std::string(value));
}

// Reads the whole file; a read error ends the input like end of file.
std::optional<std::string> readConfigFile(ConfigRun& run, const std::string& name) {
  std::string trimmed(trim(name));
  std::string content;
  if (trimmed == "-") {
    // std::cin reads descriptor 0; another stream (a test's) is no file.
    if (&run.in == &std::cin) run.settings.configFileId = fileIdOf(STDIN_FILENO);
    content.assign(std::istreambuf_iterator<char>(run.in), std::istreambuf_iterator<char>());
    return content;
  }
  // The name is a plain path: no mode characters, no pipes.
  int fd = ::open(trimmed.c_str(), O_RDONLY | O_CLOEXEC);
  // Only a failed open gives no content. An empty file gives an empty string, and parseConfig
  // treats the two differently.
  if (fd < 0) return std::nullopt;
  // What was read is kept safe from the outputs, whatever name leads to it.
  run.settings.configFileId = fileIdOf(fd);
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    // A signal that interrupts the read is not the end of the file, so the read is repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // a directory opens but reads nothing
    content.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return content;
}

OptText lookup(const ConfigMap& config, std::string_view key) {
  auto it = config.find(key);
  if (it == config.end()) return std::nullopt;
  return it->second;
}

// Day and month get a leading "0" below 10 and a trailing ".".
std::string datePart(const OptText& value) {
  // Such a value is returned without the ".", and a missing one as empty text. With neither day
  // nor month set, the date is therefore the year alone.
  if (countsAsFalse(value)) return value.value_or("");
  std::string part = *value;
  // Day "5", month "11" and year "2024" become "05.", "11." and "2024", joined by parseConfig to
  // "05.11.2024".
  if (numericValue(part) < 10) part = "0" + part;
  return part + ".";
}

// OUTPUT_FORMAT, OUTPUT_LEVEL, RESOLVE_SRC_IP, RESOLVE_DEST_IP share one rule.
void chooseWord(ConfigRun& run, OptText& field, const ConfigMap& config, const char* key,
                std::initializer_list<std::string_view> allowed, const char* fallback) {
  // The comparison is made in upper case and the upper-case text is what gets stored, so "html" in
  // the file becomes "HTML" and later code can compare exactly. An illegal word and a missing one
  // get different warnings but end at the same fallback.
  OptText value = lookup(config, key);
  if (value) value = upperAscii(*value);
  if (countsAsTrue(value)) {
    for (std::string_view word : allowed) {
      if (*value == word) {
        field = value;
        return;
      }
    }
    run.runLog.line(std::string("Warning: Illegal option for ") + key + ". Defaulting to " +
                    fallback + "\n");
  } else {
    run.runLog.line(std::string("Warning: No ") + key + " defined. Defaulting to " +
                    fallback + "\n");
  }
  field = fallback;
}

// Fills `field` only when it is empty. CFG_DATE must be settled by then: with the date
// "05.11.2024" and the extension "txt" the name is "./loomtabulator-05.11.2024.txt", without a
// date "./loomtabulator.txt".
void defaultReportName(ConfigRun& run, OptText& field, const char* key, const char* ext) {
  const Settings& s = run.settings;
  if (!isEmpty(field)) return;
  std::string name = isEmpty(s.CFG_DATE)
                         ? std::string("./loomtabulator.") + ext
                         : "./loomtabulator-" + *s.CFG_DATE + "." + ext;
  run.runLog.line(std::string("No ") + key + " defined. Defaulting to " + name + "\n");
  field = name;
}

}  // namespace

void readConfigLines(std::string_view content, ConfigMap& config) {
  while (!content.empty()) {
    std::size_t nl = content.find('\n');
    // Without a "\n" left, nl is npos and substr takes all the rest, so a last line with no line
    // end is read too. A "\r" before the "\n" stays here and falls to the trim in processLine.
    std::string_view line = content.substr(0, nl);
    processLine(line, config);
    // Must come before the remove_prefix: npos + 1 wraps to 0, nothing would be removed and the
    // loop would not end.
    if (nl == std::string_view::npos) break;
    content.remove_prefix(nl + 1);
  }
}

// Splits at commas and drops empty entries at the end only: "a , b,," gives "a" and "b", while
// "a,,b" keeps its empty middle entry. An empty text gives an empty list. White space at the very
// start and end of the text is not touched.
std::vector<std::string> splitNetworkList(std::string_view text) {
  std::vector<std::string> entries;
  std::size_t start = 0;
  for (;;) {
    std::size_t comma = text.find(',', start);
    std::string_view piece = text.substr(start, comma == std::string_view::npos
                                                    ? std::string_view::npos
                                                    : comma - start);
    // The white space on both sides of a comma belongs to the separator.
    if (start > 0) {
      while (!piece.empty() && isConfigSpace(piece.front())) piece.remove_prefix(1);
    }
    if (comma != std::string_view::npos) {
      while (!piece.empty() && isConfigSpace(piece.back())) piece.remove_suffix(1);
    }
    entries.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  while (!entries.empty() && entries.back().empty()) entries.pop_back();
  return entries;
}

void parseConfig(Settings& s, RunLog& runLog, std::istream& in) {
  ConfigRun run{s, runLog, in};
  const std::string name = s.configfile.value_or("");
  std::optional<std::string> content = readConfigFile(run, name);

  if (!content) {
    run.runLog.line("Warning: Can't open config-file " + name + ", using defaults...\n");
    // A format or level set before the call survives; the file names and the two resolve settings
    // are overwritten. The return below comes ahead of the NETS_TO_ACCOUNT check, so a file that
    // cannot be opened does not raise the FatalStop that an empty one does.
    if (countsAsFalse(s.CFG_OUTPUT_FORMAT)) s.CFG_OUTPUT_FORMAT = "TEXT";
    if (countsAsFalse(s.CFG_OUTPUT_LEVEL)) s.CFG_OUTPUT_LEVEL = "COMPACT";
    s.CFG_OUTPUT_TEXT_FILENAME = "./loomtabulator.txt";
    s.CFG_OUTPUT_HTML_FILENAME = "./loomtabulator.html";
    s.CFG_RESOLVE_SRC_IP = "NO";
    s.CFG_RESOLVE_DEST_IP = "NO";
    return;
  }

  ConfigMap config;
  readConfigLines(*content, config);
  // The map holds its own copies of keys and values, so the text can be released.
  content.reset();

  s.CFG_NETS_ACC = lookup(config, "NETS_TO_ACCOUNT");
  s.CFG_NETS_DROP = lookup(config, "NETS_TO_DROP");
  if (countsAsTrue(s.CFG_NETS_DROP)) {
    s.netsToDrop = splitNetworkList(*s.CFG_NETS_DROP);
  } else {
    s.nothingToDrop = true;
  }
  if (countsAsTrue(s.CFG_NETS_ACC)) {
    s.netsToAccount = splitNetworkList(*s.CFG_NETS_ACC);
  } else {
    throw FatalStop("Sorry, but without any NETS_TO_ACCOUNT there is no work to do.\n",
                    "No NETS_TO_ACCOUNT specified so there is no work to do.\n");
  }

  if (countsAsFalse(s.CFG_DATE)) {
    // A date given on the command line is never combined with these keys.
    s.CFG_DATE = datePart(lookup(config, "ACC_DATE_DAY")) +
                 datePart(lookup(config, "ACC_DATE_MONTH")) +
                 lookup(config, "ACC_DATE_YEAR").value_or("");
  }

  s.CFG_BRICK_NAME = lookup(config, "BRICK_NAME");
  if (isEmpty(s.CFG_BRICK_NAME)) {
    run.runLog.line(
        "Warning: No BRICK_NAME defined. I will use any accounting information found in the "
        "logfile.\n");
    run.runLog.line("         This might probably mix up your statistics. You have been warned\n");
  }

  // A format already set skips both the lookup and the warning; the level below follows the same
  // rule.
  if (countsAsFalse(s.CFG_OUTPUT_FORMAT)) {
    chooseWord(run, s.CFG_OUTPUT_FORMAT, config, "OUTPUT_FORMAT", {"TEXT", "HTML", "BOTH"},
               "TEXT");
  }
  if (countsAsFalse(s.CFG_OUTPUT_LEVEL)) {
    chooseWord(run, s.CFG_OUTPUT_LEVEL, config, "OUTPUT_LEVEL", {"SHORT", "LONG", "COMPACT"},
               "COMPACT");
  }

  s.CFG_PROZENT = lookup(config, "SERVICES_WATERMARK");
  if (isEmpty(s.CFG_PROZENT)) {
    run.runLog.line("Warning: SERVICES_WATERMARK not set. Defaulting to 0.5\n");
    s.CFG_PROZENT = "0.5";
  }
  // An empty value was replaced just above, so there is a text to read here. Both limits are
  // legal: "0" and "100" stay, "101" becomes "0.5".
  double watermark = numericValue(*s.CFG_PROZENT);
  if (watermark < 0 || watermark > 100) {
    run.runLog.line("Warning: Illegal value for SERVICES_WATERMARK defined. Setting it to 0.5\n");
    s.CFG_PROZENT = "0.5";
  }

  // Refers into the settings, so CFG_OUTPUT_FORMAT must not be assigned again while `format` is in
  // use.
  const std::string& format = *s.CFG_OUTPUT_FORMAT;
  // The name is taken over for any format, but a default is made up only when the text report is
  // wanted. The HTML name works the same way.
  s.CFG_OUTPUT_TEXT_FILENAME = lookup(config, "OUTPUT_TEXT_FILENAME");
  if (format == "TEXT" || format == "BOTH") {
    defaultReportName(run, s.CFG_OUTPUT_TEXT_FILENAME, "OUTPUT_TEXT_FILENAME", "txt");
  }
  s.CFG_OUTPUT_HTML_FILENAME = lookup(config, "OUTPUT_HTML_FILENAME");
  if (format == "HTML" || format == "BOTH") {
    defaultReportName(run, s.CFG_OUTPUT_HTML_FILENAME, "OUTPUT_HTML_FILENAME", "html");
  }

  // The exports are optional and announce nothing here: a configuration
  // without them gives the run log it always gave.
  s.CFG_OUTPUT_JSON_FILENAME = lookup(config, "OUTPUT_JSON_FILENAME");
  s.CFG_OUTPUT_CSV_FILENAME = lookup(config, "OUTPUT_CSV_FILENAME");
  s.CFG_OUTPUT_DASHBOARD_FILENAME = lookup(config, "OUTPUT_DASHBOARD_FILENAME");
  s.CFG_OUTPUT_PROMETHEUS_FILENAME = lookup(config, "OUTPUT_PROMETHEUS_FILENAME");
  // The history of runs is optional too.
  s.CFG_HISTORY_DATABASE = lookup(config, "HISTORY_DATABASE");
  s.CFG_HISTORY_KEEP_DAYS = lookup(config, "HISTORY_KEEP_DAYS");
  s.CFG_HISTORY_PARTNERS = lookup(config, "HISTORY_PARTNERS");
  s.CFG_HOST_GROUPS = lookup(config, "HOST_GROUPS");

  // Unlike format and level, these two are chosen without a look at their present value, so
  // whatever was set before the call is replaced.
  chooseWord(run, s.CFG_RESOLVE_SRC_IP, config, "RESOLVE_SRC_IP", {"YES", "NO"}, "NO");
  chooseWord(run, s.CFG_RESOLVE_DEST_IP, config, "RESOLVE_DEST_IP", {"YES", "NO"}, "NO");
}

}  // namespace loom
