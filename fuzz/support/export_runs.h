#pragma once
// The JSON and CSV exports and the dashboard of fuzzed runs: configuration
// lines that write all three into the scratch directory, reading them back,
// and what they must be whatever the log held.

#include <string>

namespace loomfuzz {

// The configuration lines that write the exports and the dashboard into
// the scratch directory; the files of an earlier run are removed first.
std::string exportLines();

struct Exports {
  std::string json, csv, dashboard;  // empty when a file is missing
};
Exports readExports();

// The run log of a run with exports, without its one line about them.
std::string withoutExportsLine(std::string runLog);

// A JSON text with the members of the format in their order, an RFC 4180
// file of seven columns, every text valid UTF-8, and one CSV row for every
// entry, partner, service and day of the JSON document; a dashboard page
// that kept every log text as text, with a bar for every day. `partners`: the
// run was at LONG level.
void checkExports(const Exports& e, bool partners);

}  // namespace loomfuzz
