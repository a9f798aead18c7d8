#include "report/section.h"

#include "report/names.h"

namespace loom {

namespace {
bool yes(const OptText& setting) { return setting && *setting == "YES"; }
}  // namespace

// Run 1 lists source addresses against destinations, run 2 the reverse;
// the interface runs have nothing to look up.
bool Section::resolveRows() const {
  if (run == 1) return yes(ctx.settings.CFG_RESOLVE_SRC_IP);
  if (run == 2) return yes(ctx.settings.CFG_RESOLVE_DEST_IP);
  return false;
}

bool Section::resolveColumns() const {
  if (run == 1) return yes(ctx.settings.CFG_RESOLVE_DEST_IP);
  if (run == 2) return yes(ctx.settings.CFG_RESOLVE_SRC_IP);
  return false;
}

std::string Section::rowName(std::string_view key) {
  return resolveRows() ? resolveName(ctx, key) : std::string(key);
}

std::string Section::columnName(std::string_view key) {
  return resolveColumns() ? resolveName(ctx, key) : std::string(key);
}

}  // namespace loom
