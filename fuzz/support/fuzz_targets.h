#pragma once
// The bodies of the fuzz targets, shared by the libFuzzer executables and
// the replay test (tests/e2e), so both run exactly the same code on an
// input. Each checks properties that must hold for any input and throws
// PropertyViolated when one does not.

#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"

namespace loomfuzz {

using Target = int (*)(const std::uint8_t* data, std::size_t size);

// The log reader and the accumulation on the input as the router log.
int logRun(const std::uint8_t* data, std::size_t size);
// The configuration reader on the input as the configuration file.
int configRead(const std::uint8_t* data, std::size_t size);
// The network filter parser and ipToInt on the input as one entry.
int networkFilter(const std::uint8_t* data, std::size_t size);
// A whole run on a configuration, a log and resolver answers.
int wholeRun(const std::uint8_t* data, std::size_t size);
// The HOST_GROUPS parser on the input as the key's value.
int hostGroups(const std::uint8_t* data, std::size_t size);
// The database URI rules on the input as a name, and on a URI of its parts.
int databaseUri(const std::uint8_t* data, std::size_t size);
// The packed values of a stored host day: the input as a stored value, and
// values made from it packed and read back.
int hostDay(const std::uint8_t* data, std::size_t size);
// The history tool's command line: the input's pieces between NUL bytes.
int historyCommandLine(const std::uint8_t* data, std::size_t size);

struct NamedTarget {
  const char* name;  // as under fuzz/corpus and fuzz/regressions
  Target run;
};
inline constexpr NamedTarget kTargets[] = {
    {"log_run", logRun},
    {"config_read", configRead},
    {"network_filter", networkFilter},
    {"whole_run", wholeRun},
    {"host_groups", hostGroups},
    {"database_uri", databaseUri},
    {"host_day", hostDay},
    {"history_command_line", historyCommandLine},
};

// For libFuzzer, which sees only crashes: a violated property is written to
// standard error and aborts.
int abortOnViolation(Target target, const std::uint8_t* data, std::size_t size);

}  // namespace loomfuzz
