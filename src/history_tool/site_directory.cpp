#include "history_tool/site_directory.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "history_query/history_stop.h"
#include "output/file_id.h"
#include "output/json_string.h"

namespace loom {

namespace {

[[noreturn]] void failed(const std::string& target, const std::string& what, int error) {
  throw HistoryStop("Error: cannot write the site " + target + ": " + what +
                        (error != 0 ? std::string(": ") + std::strerror(error) : "") + "\n",
                    error != 0 ? error : kHistoryFailure);
}

// "dir/site/" -> "dir" and "site"; "site" -> "." and "site".
void splitPath(std::string path, std::string& parent, std::string& name) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    parent = ".";
    name = path;
  } else {
    parent = slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash + 1);
  }
}

// Whether the file at `path` is the directory `dir` or lies below it: the
// file's real path, then each directory above it, compared by device and
// inode. A file not yet made lies where its directory does.
bool liesInside(const std::string& path, const FileId& dir) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) {
    if (errno != ENOENT) return false;
    std::string parent, name;
    splitPath(path, parent, name);
    return parent != path && liesInside(parent, dir);
  }
  std::string at(real);
  std::free(real);
  for (;;) {
    struct stat info {};
    if (::stat(at.c_str(), &info) == 0 && FileId{info.st_dev, info.st_ino} == dir) return true;
    if (at == "/") return false;
    const std::size_t slash = at.rfind('/');
    at = slash == 0 ? "/" : at.substr(0, slash);
  }
}

// Whether a file below `dir` is `file` by another name: a hard link.
bool holdsLink(const std::string& dir, const FileId& file) {
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    struct stat info {};
    if (::lstat(it->path().c_str(), &info) == 0 && FileId{info.st_dev, info.st_ino} == file) {
      return true;
    }
  }
  return false;
}

// What a directory holds, as a site sees it.
struct Contents {
  bool marked = false;         // it holds the marker
  bool earlierIndex = false;   // its index.html is a page of this program
  std::vector<std::string> pages;  // page names, regular files
  std::vector<std::string> others;  // anything else ("uploads/" for a directory)
  bool empty() const { return !marked && pages.empty() && others.empty(); }
  // Whether the site may replace it: empty, or a site of this program.
  bool replaceable() const { return others.empty() && (marked || earlierIndex || pages.empty()); }
  // What it holds that the program did not write, sorted.
  std::vector<std::string> foreign() const {
    std::vector<std::string> f = others;
    if (!marked && !earlierIndex) f.insert(f.end(), pages.begin(), pages.end());
    std::sort(f.begin(), f.end());
    return f;
  }
};

// Whether index.html in `dirFd` is the period's page of an earlier release:
// its generator and heading, near its start.
bool isEarlierIndex(int dirFd) {
  const int fd = ::openat(dirFd, "index.html", O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  std::string head(256 * 1024, '\0');
  std::size_t got = 0;
  while (got < head.size()) {
    const ssize_t n = ::read(fd, head.data() + got, head.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  head.resize(got);
  return head.starts_with("<!DOCTYPE html>\n") &&
         head.find("<meta name=\"generator\" content=\"LOOMtabulator ") != std::string::npos &&
         head.find("<h1>LOOMtabulator traffic history</h1>") != std::string::npos;
}

// The contents of the directory `path` (no link followed); false with
// errno set when it cannot be read.
bool readContents(const std::string& path, Contents& c) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const int e = errno;
    ::close(fd);
    errno = e;
    return false;
  }
  bool hasIndex = false;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    struct stat info {};
    const bool file = ::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                      S_ISREG(info.st_mode);
    if (file && name == kSiteMarker) {
      c.marked = true;
    } else if (file && isSitePageName(name)) {
      c.pages.emplace_back(name);
      hasIndex = hasIndex || name == "index.html";
    } else {
      c.others.push_back(std::string(name) + (S_ISDIR(info.st_mode) ? "/" : ""));
    }
  }
  if (hasIndex && !c.marked) c.earlierIndex = isEarlierIndex(fd);
  ::closedir(dir);
  return true;
}

// Removes a directory of pages: the marker, the page names and `more`,
// then the directory when that left it empty. Nothing else is touched.
void removeSite(const std::string& path, const std::vector<std::string>& more = {}) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  if (DIR* dir = ::fdopendir(fd)) {
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name(entry->d_name);
      if (name == kSiteMarker || isSitePageName(name) ||
          std::find(more.begin(), more.end(), name) != more.end()) {
        names.emplace_back(name);
      }
    }
    for (const std::string& name : names) ::unlinkat(fd, name.c_str(), 0);
    ::closedir(dir);
  } else {
    ::close(fd);
  }
  ::rmdir(path.c_str());
}

// "a, b, c and 4 more", each name shown safely.
std::string someNames(const std::vector<std::string>& names) {
  constexpr std::size_t kShown = 3;
  std::string list;
  for (std::size_t i = 0; i < names.size() && i < kShown; ++i) {
    if (i > 0) list += i + 1 == names.size() ? " and " : ", ";
    list += shownText(names[i]);
  }
  if (names.size() > kShown) list += " and " + std::to_string(names.size() - kShown) + " more";
  return list;
}

// The checks of checkSiteTarget; whether the target exists, and then its
// status in `old`.
bool inspectTarget(const std::string& target, const std::vector<SiteGuard>& guards,
                   std::string& parent, std::string& name, struct stat& old) {
  splitPath(target, parent, name);
  if (name.empty() || name == "." || name == "..") {
    failed(target, "name the directory itself (not \".\", \"..\" or \"/\")", 0);
  }
  const bool exists = ::lstat(target.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) failed(target, "cannot look at it", errno);
  if (exists && !S_ISDIR(old.st_mode)) {
    failed(target, S_ISLNK(old.st_mode) ? "it is a symbolic link" : "it is not a directory",
           ENOTDIR);
  }
  const FileId dir{old.st_dev, old.st_ino};
  for (const SiteGuard& g : guards) {
    if (!exists) break;
    struct stat info {};
    const bool linked = ::stat(g.path.c_str(), &info) == 0 &&
                        holdsLink(target, FileId{info.st_dev, info.st_ino});
    if (linked || liesInside(g.path, dir)) {
      throw HistoryStop("Error: the site directory " + target + " holds the " + g.label + " " +
                            g.path + ", which is never written over or removed.\n",
                        kHistoryFailure);
    }
  }
  if (!exists) return false;
  Contents contents;
  if (!readContents(target, contents)) failed(target, "cannot read it", errno);
  if (!contents.replaceable()) {
    const std::vector<std::string> foreign = contents.foreign();
    throw HistoryStop("Error: the site directory " + target + " holds " + someNames(foreign) +
                          ", which loomtabulator-history did not write; it replaces only a "
                          "directory of its own pages, or an empty one.\n",
                      kHistoryFailure);
  }
  return true;
}

void writeFile(const std::string& target, int dirFd, const SiteFile& file) {
  const int fd = ::openat(dirFd, file.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) failed(target, file.name, errno);
  std::size_t done = 0;
  while (done < file.content.size()) {
    const ssize_t n = ::write(fd, file.content.data() + done, file.content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int e = errno;
      ::close(fd);
      failed(target, file.name, e);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) failed(target, file.name, errno);
}

constexpr const char* kMarkerText =
    "This directory is a site written by loomtabulator-history --site.\n"
    "Its next run replaces it whole; it refuses a directory that holds\n"
    "anything else, so keep nothing else here.\n";

// The POSIX ACLs of a directory: its own and the one its new files get.
constexpr const char* kAclNames[] = {"system.posix_acl_access", "system.posix_acl_default"};

// Whether `name` is NAME's new or old directory of a run, as mkdtemp makes it.
bool isRunDirectory(std::string_view entry, const std::string& name) {
  for (const char* kind : {".new-", ".old-"}) {
    const std::string prefix = "." + name + kind;
    if (entry.size() == prefix.size() + 6 && entry.starts_with(prefix)) return true;
  }
  return false;
}

}  // namespace

bool isSitePageName(std::string_view name) {
  if (name == "index.html") return true;
  for (const std::string_view kind : {"host-", "group-"}) {
    if (!name.starts_with(kind) || !name.ends_with(".html")) continue;
    const std::string_view number = name.substr(kind.size(), name.size() - kind.size() - 5);
    return !number.empty() && number.front() != '0' &&
           std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
  }
  return false;
}

void checkSiteTarget(const std::string& target, const std::vector<SiteGuard>& guards) {
  std::string parent, name;
  struct stat old {};
  inspectTarget(target, guards, parent, name, old);
}

SiteWriter::SiteWriter(std::string target, const std::vector<SiteGuard>& guards)
    : target_(std::move(target)) {
  try {
    begin(guards);
  } catch (...) {
    cleanUp();
    throw;
  }
}

void SiteWriter::failed(const std::string& what, int error) const {
  loom::failed(target_, what, error);
}

void SiteWriter::begin(const std::vector<SiteGuard>& guards) {
  splitPath(target_, parent_, name_);
  // Runs onto one directory take turns by a lock on the directory that
  // holds it: the second finds the first one's site and replaces it, and
  // a run directory beside it that no run holds is a killed run's. A file
  // system without such locks writes without turns and leaves those.
  lockFd_ = ::open(parent_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lockFd_ < 0) failed("cannot open the directory " + parent_, errno);
  int locked;
  while ((locked = ::flock(lockFd_, LOCK_EX)) != 0 && errno == EINTR) {
  }

  struct stat old {};
  std::string parent, name;
  exists_ = inspectTarget(target_, guards, parent, name, old);

  if (locked == 0) {
    if (DIR* dir = ::opendir(parent_.c_str())) {
      std::vector<std::string> left;
      while (const dirent* entry = ::readdir(dir)) {
        if (isRunDirectory(entry->d_name, name_)) left.emplace_back(entry->d_name);
      }
      ::closedir(dir);
      for (const std::string& entry : left) {
        const std::string path = parent_ + "/" + entry;
        struct stat info {};
        Contents contents;
        if (::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
            readContents(path, contents) && contents.replaceable()) {
          removeSite(path);
        }
      }
    }
  }

  // The new pages, beside the target on the same file system.
  made_ = parent_ + "/." + name_ + ".new-XXXXXX";
  if (::mkdtemp(made_.data()) == nullptr) {
    const int e = errno;
    made_.clear();
    failed("cannot make a directory in " + parent_, e);
  }
  dirFd_ = ::open(made_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dirFd_ < 0) failed(made_, errno);
  if (!exists_) {
    // The mode mkdir would give.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(dirFd_, 0777 & ~mask) != 0) failed("cannot set its mode", errno);
  } else {
    // The owner, group, mode and ACLs of the directory it replaces, before
    // any page, which so gets the directory's default ACL.
    const int oldFd = ::open(target_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (oldFd < 0 || ::fstat(oldFd, &old) != 0) {
      const int e = errno;
      if (oldFd >= 0) ::close(oldFd);
      failed("cannot look at it", e);
    }
    try {
      struct stat now {};
      if (::fstat(dirFd_, &now) != 0) failed(made_, errno);
      if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
          ::fchown(dirFd_, old.st_uid, old.st_gid) != 0) {
        failed("cannot give the new pages its owner and group (" + std::to_string(old.st_uid) +
                   ":" + std::to_string(old.st_gid) + ")",
               errno);
      }
      if (::fchmod(dirFd_, old.st_mode & 07777) != 0) failed("cannot set its mode", errno);
      for (const char* acl : kAclNames) {
        std::vector<char> value;
        ssize_t n;
        while ((n = ::fgetxattr(oldFd, acl, nullptr, 0)) >= 0) {
          value.resize(static_cast<std::size_t>(n));
          n = ::fgetxattr(oldFd, acl, value.data(), value.size());
          if (n >= 0 || errno != ERANGE) break;  // ERANGE: it grew meanwhile
        }
        if (n >= 0) {
          value.resize(static_cast<std::size_t>(n));
          if (::fsetxattr(dirFd_, acl, value.data(), value.size(), 0) != 0) {
            failed("cannot give the new pages its ACL", errno);
          }
        } else if (errno == ENODATA) {
          // None there, none here (the new directory may have taken the
          // default ACL of the one that holds it).
          if (::fremovexattr(dirFd_, acl) != 0 && errno != ENODATA && errno != ENOTSUP) {
            failed("cannot give the new pages its ACL", errno);
          }
        } else if (errno != ENOTSUP) {
          failed("cannot read its ACL", errno);
        }
      }
    } catch (...) {
      ::close(oldFd);
      throw;
    }
    ::close(oldFd);
  }
  writeFile(target_, dirFd_, {std::string(kSiteMarker), kMarkerText});
}

SiteWriter::~SiteWriter() { cleanUp(); }

void SiteWriter::cleanUp() {
  if (dirFd_ >= 0) ::close(dirFd_);
  dirFd_ = -1;
  if (!made_.empty()) removeSite(made_, written_);
  made_.clear();
  if (lockFd_ >= 0) ::close(lockFd_);  // and with it the lock
  lockFd_ = -1;
}

void SiteWriter::write(const SiteFile& file) {
  written_.push_back(file.name);
  writeFile(target_, dirFd_, file);
}

void SiteWriter::commit() {
  if (::fsync(dirFd_) != 0) failed(made_, errno);
  ::close(dirFd_);
  dirFd_ = -1;
  if (!exists_) {
    // Never onto a directory made meanwhile: runs of this program wait
    // their turn, so another program made it.
    if (::renameat2(AT_FDCWD, made_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) != 0) {
      if (errno == EEXIST) {
        throw HistoryStop("Error: cannot write the site " + target_ +
                              ": another program made it meanwhile; nothing was written.\n",
                          kHistoryFailure);
      }
      failed("cannot move the new pages into place", errno);
    }
    made_.clear();
    return;
  }
  if (::renameat2(AT_FDCWD, made_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) != 0) {
    if (errno != EINVAL && errno != ENOSYS) {
      failed("cannot swap the new pages with the old ones", errno);
    }
    // A file system that cannot swap: the old site aside, then the new
    // one in its place, the old one back when that fails.
    std::string aside = parent_ + "/." + name_ + ".old-XXXXXX";
    if (::mkdtemp(aside.data()) == nullptr) failed("cannot move the old pages", errno);
    if (::rename(target_.c_str(), aside.c_str()) != 0) {
      const int e = errno;
      ::rmdir(aside.c_str());
      failed("cannot move the old pages", e);
    }
    if (::rename(made_.c_str(), target_.c_str()) != 0) {
      const int e = errno;
      ::rename(aside.c_str(), target_.c_str());
      failed("cannot move the new pages into place", e);
    }
    made_.clear();
    removeSite(aside);
    return;
  }
  // The old site now has the new one's temporary name.
  const std::string old = made_;
  made_.clear();
  removeSite(old);
}

void writeSiteDirectory(const std::string& target, const std::vector<SiteFile>& files,
                        const std::vector<SiteGuard>& guards,
                        const std::function<void(std::size_t)>& afterFile) {
  SiteWriter site(target, guards);
  for (std::size_t i = 0; i < files.size(); ++i) {
    site.write(files[i]);
    if (afterFile) afterFile(i);
  }
  site.commit();
}

}  // namespace loom
