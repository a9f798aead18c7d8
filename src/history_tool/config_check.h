#pragma once
// loomtabulator-history --check: every key of a configuration that
// loomtabulator or loomtabulator-history acts on, read by the rules the
// programs read it with, and the outputs whose files could not be
// written. For configuration tools and package upgrades, which want one
// exit status and one line per fault.

#include <string>
#include <string_view>
#include <vector>

namespace loom {

// The faults of the configuration `content` (the file called `name`), one
// line each, "NAME: KEY: what is wrong", in the order of the keys below;
// none for a configuration both programs accept. Output files are looked
// at, never opened for writing: a relative name is looked at from the
// current directory, as a run started here would write it.
std::vector<std::string> configurationFaults(std::string_view content, const std::string& name);

}  // namespace loom
