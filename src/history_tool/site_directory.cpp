#include "history_tool/site_directory.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "history_query/history_stop.h"
#include "output/file_id.h"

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
// inode.
bool liesInside(const std::string& path, const FileId& dir) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return false;  // gone: nothing of it to lose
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

// Removes a directory the tool made, whatever it holds by now.
void removeTree(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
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
  if (exists) {
    const FileId dir{old.st_dev, old.st_ino};
    for (const SiteGuard& g : guards) {
      struct stat info {};
      const bool linked = ::stat(g.path.c_str(), &info) == 0 &&
                          holdsLink(target, FileId{info.st_dev, info.st_ino});
      if (linked || liesInside(g.path, dir)) {
        throw HistoryStop("Error: the site directory " + target + " holds the " + g.label + " " +
                              g.path + ", which is never written over or removed.\n",
                          kHistoryFailure);
      }
    }
  }
  return exists;
}

}  // namespace

void checkSiteTarget(const std::string& target, const std::vector<SiteGuard>& guards) {
  std::string parent, name;
  struct stat old {};
  inspectTarget(target, guards, parent, name, old);
}

void writeSiteDirectory(const std::string& target, const std::vector<SiteFile>& files,
                        const std::vector<SiteGuard>& guards,
                        const std::function<void(std::size_t)>& afterFile) {
  std::string parent, name;
  struct stat old {};
  const bool exists = inspectTarget(target, guards, parent, name, old);

  // The new pages, beside the target on the same file system.
  std::string made = parent + "/." + name + ".new-XXXXXX";
  if (::mkdtemp(made.data()) == nullptr) {
    failed(target, "cannot make a directory in " + parent, errno);
  }
  try {
    // The mode of the directory it replaces, or the one mkdir would give.
    mode_t mode = old.st_mode & 07777;
    if (!exists) {
      const mode_t mask = ::umask(0);
      ::umask(mask);
      mode = 0777 & ~mask;
    }
    if (::chmod(made.c_str(), mode) != 0) failed(target, "cannot set its mode", errno);
    const int dirFd = ::open(made.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) failed(target, made, errno);
    try {
      for (std::size_t i = 0; i < files.size(); ++i) {
        writeFile(target, dirFd, files[i]);
        if (afterFile) afterFile(i);
      }
      if (::fsync(dirFd) != 0) failed(target, made, errno);
    } catch (...) {
      ::close(dirFd);
      throw;
    }
    ::close(dirFd);

    if (!exists) {
      // Never onto a directory made meanwhile.
      if (::renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
        failed(target, "cannot move the new pages into place", errno);
      }
      return;
    }
    if (::renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
      if (errno != EINVAL && errno != ENOSYS) {
        failed(target, "cannot swap the new pages with the old ones", errno);
      }
      // A file system that cannot swap: the old site aside, then the new
      // one in its place, the old one back when that fails.
      std::string aside = parent + "/." + name + ".old-XXXXXX";
      if (::mkdtemp(aside.data()) == nullptr) failed(target, "cannot move the old pages", errno);
      if (::rename(target.c_str(), aside.c_str()) != 0) {
        const int e = errno;
        ::rmdir(aside.c_str());
        failed(target, "cannot move the old pages", e);
      }
      if (::rename(made.c_str(), target.c_str()) != 0) {
        const int e = errno;
        ::rename(aside.c_str(), target.c_str());
        failed(target, "cannot move the new pages into place", e);
      }
      removeTree(aside);
      return;
    }
  } catch (...) {
    removeTree(made);
    throw;
  }
  // The old site now has the new one's temporary name.
  removeTree(made);
}

}  // namespace loom
