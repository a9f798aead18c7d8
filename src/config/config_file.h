#pragma once
// The configuration file of KEY = VALUE lines.

#include <istream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace loom {

class RunLog;
struct Settings;

// Key -> value, or no value for a line without "=". The last line of a key
// wins.
using ConfigMap = std::map<std::string, std::optional<std::string>, std::less<>>;

// Reads the configuration lines of `content` into `config`.
void readConfigLines(std::string_view content, ConfigMap& config);

// Cuts a network list at every "," with the white space around it. Empty
// entries at the start and between commas stay; empty ones at the end go.
std::vector<std::string> splitNetworkList(std::string_view text);

// Completes `settings` from the file settings.configfile names ("-" reads
// `in`), writing warnings and defaults to the run log. Raises FatalStop
// without NETS_TO_ACCOUNT.
void parseConfig(Settings& settings, RunLog& runLog, std::istream& in);

}  // namespace loom
