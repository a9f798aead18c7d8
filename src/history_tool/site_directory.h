#pragma once
// Writing a site: a directory of pages, written whole or not at all. The
// pages are written into a new directory beside the target, one at a time
// as they are made, which then takes the target's place in one rename (an
// existing target is swapped with it and removed), so that a reader of the
// site sees the old pages or the new ones, never a mix, and a failure
// leaves the old site as it was.
//
// Only a site of this program is replaced, never what else a directory
// holds: every site carries the marker file kSiteMarker, and an existing
// target is replaced only when it is empty or holds nothing but the marker
// and page names (index.html, host-N.html, group-N.html), or is a site of
// an earlier release: page names alone, index.html one of its pages. The
// new directory gets the owner, group, mode and POSIX ACLs of the one it
// replaces.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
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

// The file in every site that says the directory is this program's and is
// replaced whole by its next run.
inline constexpr std::string_view kSiteMarker = ".loomtabulator-site";

// Whether `name` is a page's name: index.html, host-N.html or group-N.html
// (N from 1, without leading zeros).
bool isSitePageName(std::string_view name);

// The refusals, before anything is written: when `target` exists and is no
// directory (a symbolic link included); when a guarded file is the target
// or lies inside it (or would, for one not yet made), by whatever name or
// link it is reached; when `target` holds anything but a site of this
// program. Raises HistoryStop.
void checkSiteTarget(const std::string& target, const std::vector<SiteGuard>& guards);

// One site being written. Runs of this program that write a site into the
// same directory take turns: the second waits for the first and then
// replaces its pages.
class SiteWriter {
 public:
  // Waits for such a run, makes the checks of checkSiteTarget, removes the
  // new and old directories (".NAME.new-XXXXXX", ".NAME.old-XXXXXX") that
  // runs killed before left beside the target when they hold nothing but
  // a site, and begins the new directory with its marker. Raises
  // HistoryStop.
  SiteWriter(std::string target, const std::vector<SiteGuard>& guards);
  ~SiteWriter();  // without commit(): the new directory is removed
  SiteWriter(const SiteWriter&) = delete;
  SiteWriter& operator=(const SiteWriter&) = delete;

  // Writes one page into the new directory. Raises HistoryStop.
  void write(const SiteFile& file);
  // The new directory in the target's place, the old one removed. Raises
  // HistoryStop.
  void commit();

 private:
  void begin(const std::vector<SiteGuard>& guards);
  void cleanUp();
  [[noreturn]] void failed(const std::string& what, int error) const;

  std::string target_, parent_, name_;
  int lockFd_ = -1;
  int dirFd_ = -1;
  std::string made_;  // the new directory, while it is one of ours
  std::vector<std::string> written_;
  bool exists_ = false;
};

// Writes `files` as the directory `target` through a SiteWriter.
// `afterFile`, when set, is called after each file is written (a hook for
// tests). Raises HistoryStop.
void writeSiteDirectory(const std::string& target, const std::vector<SiteFile>& files,
                        const std::vector<SiteGuard>& guards,
                        const std::function<void(std::size_t)>& afterFile = {});

}  // namespace loom
