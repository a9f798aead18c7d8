/*
 * Counts each report call in the context without writing a report, and answers each name lookup
 * with no name.
 */
#include "report/report.h"

#include "run/context.h"

namespace loom {
void ausgabe(RunContext& ctx, const TrafficTable&) { ++ctx.thisIsRun; }
std::optional<std::string> SystemNameLookup::reverseLookup(std::string_view) { return std::nullopt; }
std::optional<std::string> SystemNameLookup::serviceByPort(unsigned, const char*) { return std::nullopt; }
}  // namespace loom
