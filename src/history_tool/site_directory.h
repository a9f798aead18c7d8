#pragma once
// Writing a site: a directory of pages, written whole or not at all. The
// pages are written into a new directory beside the target, which then
// takes the target's place in one rename (an existing target is swapped
// with it and removed), so that a reader of the site sees the old pages or
// the new ones, never a mix, and a failure leaves the old site as it was.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace loom {

struct SiteFile {
  std::string name;  // a plain file name: no "/", not "." or ".."
  std::string content;
};

// A file the site may not hold or replace: the tool's inputs (the
// database file, the configuration file) and its other outputs.
struct SiteGuard {
  std::string label;  // "history database"
  std::string path;
};

// Writes `files` as the directory `target`. Refused, with nothing written,
// when `target` exists and is no directory (a symbolic link included), and
// when a guarded file is the target or lies inside it, by whatever name or
// link it is reached. `afterFile`, when set, is called after each file is
// written (a hook for tests). Raises HistoryStop.
// The refusals of writeSiteDirectory alone, before anything is written.
void checkSiteTarget(const std::string& target, const std::vector<SiteGuard>& guards);

void writeSiteDirectory(const std::string& target, const std::vector<SiteFile>& files,
                        const std::vector<SiteGuard>& guards,
                        const std::function<void(std::size_t)>& afterFile = {});

}  // namespace loom
