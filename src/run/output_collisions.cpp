#include "run/output_collisions.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "output/fatal.h"

namespace loom {

namespace {

// Where opening a name for writing lands: an existing regular file, or the
// entry a new file gets (its directory and its name there).
struct Target {
  FileId file;          // the existing file, or the directory of a new one
  std::string newName;  // empty for an existing file
  friend bool operator==(const Target&, const Target&) = default;
};

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string lastPartOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Where a file that does not exist yet would be created. Opening with
// O_CREAT follows a dangling symlink and creates the file it points to.
std::optional<Target> newFileTarget(std::string path) {
  constexpr int kMaxLinks = 40;  // the kernel's own limit on one lookup
  for (int links = 0; links <= kMaxLinks; ++links) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) {
      if (!S_ISLNK(info.st_mode)) return std::nullopt;  // appeared meanwhile
      char to[PATH_MAX];
      const ssize_t n = ::readlink(path.c_str(), to, sizeof to);
      if (n <= 0 || static_cast<std::size_t>(n) == sizeof to) return std::nullopt;
      const std::string target(to, static_cast<std::size_t>(n));
      path = target.front() == '/' ? target : directoryOf(path) + "/" + target;
      continue;
    }
    if (errno != ENOENT) return std::nullopt;
    std::string name = lastPartOf(path);
    if (name.empty()) return std::nullopt;  // "dir/" creates no file
    const std::string dir = directoryOf(path);
    if (::stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
    // In a directory this process may not write to, the open fails and
    // says so itself.
    if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return std::nullopt;
    return Target{FileId{info.st_dev, info.st_ino}, std::move(name)};
  }
  return std::nullopt;
}

// Nothing for standard output, for names whose open will fail and for
// devices, pipes and the like, which emptying cannot harm.
std::optional<Target> targetOf(const std::string& name) {
  if (name == "-") return std::nullopt;
  struct stat info {};
  if (::stat(name.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) return std::nullopt;
    return Target{FileId{info.st_dev, info.st_ino}, {}};
  }
  if (errno != ENOENT) return std::nullopt;
  return newFileTarget(name);
}

std::string fileOf(const PlannedOutput& output) {
  return std::string(output.label) + " file " + output.name;
}

}  // namespace

std::optional<std::string> findOutputCollision(const std::vector<PlannedOutput>& outputs,
                                               const std::vector<FileId>& logFiles,
                                               const std::optional<FileId>& runLog) {
  std::vector<std::optional<Target>> targets;
  for (const PlannedOutput& output : outputs) {
    std::optional<Target> target = targetOf(output.name);
    if (target && target->newName.empty()) {
      for (const FileId& log : logFiles) {
        if (target->file == log) {
          return "Error: " + fileOf(output) + " is the log file being read. Exiting.\n";
        }
      }
      if (runLog && target->file == *runLog) {
        return "Error: " + fileOf(output) + " is the run log. Exiting.\n";
      }
    }
    for (std::size_t i = 0; target && i < targets.size(); ++i) {
      if (targets[i] == target) {
        return "Error: " + fileOf(outputs[i]) + " and " + fileOf(output) +
               " are the same file. Exiting.\n";
      }
    }
    targets.push_back(std::move(target));
  }
  return std::nullopt;
}

void refuseOutputCollisions(const std::vector<PlannedOutput>& outputs,
                            const std::vector<FileId>& logFiles,
                            const std::optional<FileId>& runLog) {
  // No system call failed: the exit status is that of a stop without one.
  if (auto message = findOutputCollision(outputs, logFiles, runLog)) {
    throw FatalStop(*message, *message, 0);
  }
}

}  // namespace loom
