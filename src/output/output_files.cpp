#include "output/output_files.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include "output/fatal.h"

namespace loom {

ClosedStandardDescriptors openStandardDescriptors() {
  ClosedStandardDescriptors closed;
  bool* const wasClosed[] = {&closed.input, &closed.output, &closed.error};
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    *wasClosed[fd] = true;
    // The lowest free descriptor is the closed one.
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) ::close(opened);
  }
  return closed;
}

namespace {

// Opening never blocks: a FIFO without a reader fails with ENXIO instead
// of waiting for one, so it can be compared before the run waits on it.
constexpr int kWrite = O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;

struct Opened {
  int fd = -1;      // the output, once open
  int pathFd = -1;  // a FIFO without a reader yet, held by O_PATH
  int error = 0;    // errno of the failed open
  std::optional<FileId> id;
  bool regular = false;
  bool fifo = false;
  std::string created;  // the path this run created, removed on a refusal
};

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The path a new file gets when `path` is missing: opening with O_CREAT
// follows a dangling symlink and creates the file it points to. Nothing
// when the chain cannot be followed.
std::optional<std::string> creationPath(std::string path) {
  constexpr int kMaxLinks = 40;  // the kernel's own limit on one lookup
  for (int links = 0; links <= kMaxLinks; ++links) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return path;
    if (!S_ISLNK(info.st_mode)) return std::nullopt;  // appeared meanwhile
    char to[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), to, sizeof to);
    if (n <= 0 || static_cast<std::size_t>(n) == sizeof to) return std::nullopt;
    const std::string target(to, static_cast<std::size_t>(n));
    path = target.front() == '/' ? target : directoryOf(path) + "/" + target;
  }
  return std::nullopt;
}

void describe(Opened& o, int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return;
  o.id = FileId{info.st_dev, info.st_ino};
  o.regular = S_ISREG(info.st_mode);
  o.fifo = S_ISFIFO(info.st_mode);
}

// The file `name` leads to, through any symlinks, without opening it for
// anything: O_PATH neither creates it nor waits for a FIFO's reader.
Opened lookAt(const std::string& name) {
  Opened o;
  const int fd = ::open(name.c_str(), O_PATH | O_CLOEXEC);
  if (fd >= 0) {
    describe(o, fd);
    ::close(fd);
  }
  return o;
}

// Standard output as "-" leads to it.
Opened standardOutput(const OutputGuards& guards) {
  Opened o;
  if (guards.standardOutputClosed) {
    // Writing to the closed descriptor itself would fail so.
    o.error = EBADF;
  } else if (guards.standardOutput >= 0) {
    describe(o, guards.standardOutput);
  }
  return o;
}

// Opens `name` for writing without emptying it, creating it when missing;
// `created` tells whether this open made the file (O_EXCL), so that only a
// file of this run is ever removed again.
Opened openUnemptied(const std::string& name) {
  Opened o;
  constexpr int kTries = 8;  // the file may come and go while we look
  for (int attempt = 0; attempt < kTries; ++attempt) {
    int fd = ::open(name.c_str(), kWrite);
    if (fd < 0 && errno == ENXIO) {
      const int pathFd = ::open(name.c_str(), O_PATH | O_CLOEXEC);
      if (pathFd >= 0) {
        describe(o, pathFd);
        if (o.fifo) {
          o.pathFd = pathFd;
          return o;
        }
        ::close(pathFd);
      }
      o = Opened{};
      o.error = ENXIO;
      return o;
    }
    if (fd < 0 && errno == ENOENT) {
      const std::optional<std::string> path = creationPath(name);
      if (path) {
        fd = ::open(path->c_str(), kWrite | O_CREAT | O_EXCL, 0666);
        if (fd >= 0) o.created = *path;
      } else {
        fd = ::open(name.c_str(), kWrite | O_CREAT, 0666);
      }
      if (fd < 0 && errno == EEXIST) continue;
    }
    if (fd < 0) {
      o.error = errno;
      return o;
    }
    o.fd = fd;
    // Writes block as on any file.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    describe(o, fd);
    return o;
  }
  o.error = EEXIST;
  return o;
}

// Closes everything opened and removes the files this run created.
void undo(std::vector<Opened>& opened) {
  for (Opened& o : opened) {
    if (!o.created.empty() && o.fd >= 0) {
      struct stat info {};
      if (::lstat(o.created.c_str(), &info) == 0 && o.id &&
          FileId{info.st_dev, info.st_ino} == *o.id) {
        ::unlink(o.created.c_str());
      }
    }
    if (o.fd >= 0) ::close(o.fd);
    if (o.pathFd >= 0) ::close(o.pathFd);
    o.fd = o.pathFd = -1;
  }
}

// The place of the output a stop is about, for the caller.
struct Refusal {
  std::size_t* at = nullptr;
  void of(std::size_t output) const {
    if (at != nullptr) *at = output;
  }
};

[[noreturn]] void refuse(std::vector<Opened>& opened, const std::string& message,
                         const std::optional<std::string>& logLine, int error) {
  undo(opened);
  throw FatalStop(message, logLine, error);
}

std::string fileOf(const OutputRequest& output) {
  return std::string(output.label) + " file " + output.name;
}

// The message of the first output that lands on a kept file or on an
// earlier output, written or opened now, and that output's place. Only
// regular files and FIFOs are compared: devices such as /dev/null take any
// number of writers, and two outputs through one pipe lose nothing that was
// there before.
std::optional<std::pair<std::size_t, std::string>> collision(
    const std::vector<OutputRequest>& outputs, const std::vector<Opened>& opened,
    const OutputGuards& guards) {
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const auto at = [i](std::string message) { return std::pair(i, std::move(message)); };
    const Opened& o = opened[i];
    if (!o.id || !(o.regular || o.fifo)) continue;
    for (const FileId& log : guards.logFiles) {
      if (*o.id == log) {
        return at("Error: " + fileOf(outputs[i]) + " is the log file being read. Exiting.\n");
      }
    }
    if (guards.configuration && *o.id == *guards.configuration) {
      return at("Error: " + fileOf(outputs[i]) + " is the configuration file. Exiting.\n");
    }
    if (guards.runLog && *o.id == *guards.runLog) {
      return at("Error: " + fileOf(outputs[i]) + " is the run log. Exiting.\n");
    }
    if (!o.regular) continue;
    for (const WrittenOutput& w : guards.written) {
      if (outputs[i].name == "-" && w.name == "-") continue;
      if (w.id == *o.id) {
        return at("Error: " + w.label + " file " + w.name + " and " + fileOf(outputs[i]) +
                  " are the same file. Exiting.\n");
      }
    }
    for (std::size_t j = 0; j < i; ++j) {
      // Several documents on "-" go one after the other to standard output.
      if (outputs[i].name == "-" && outputs[j].name == "-") continue;
      if (opened[j].regular && opened[j].id == o.id) {
        return at("Error: " + fileOf(outputs[j]) + " and " + fileOf(outputs[i]) +
                  " are the same file. Exiting.\n");
      }
    }
  }
  return std::nullopt;
}

// Waits up to `wait` for another run to let go of the file.
bool lockWithin(int fd, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    // A file system without locks cannot hold us up either.
    if (errno != EWOULDBLOCK) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

std::vector<WrittenOutput> writtenOutputs(const std::vector<OutputRequest>& outputs,
                                          const OutputGuards& guards) {
  std::vector<WrittenOutput> written;
  for (const OutputRequest& output : outputs) {
    const Opened o = output.name == "-" ? standardOutput(guards) : lookAt(output.name);
    if (o.id && o.regular) written.push_back({std::string(output.label), output.name, *o.id});
  }
  return written;
}

std::vector<int> openOutputFiles(const std::vector<OutputRequest>& outputs,
                                 const OutputGuards& guards, std::size_t* refusedAt) {
  const Refusal refused{refusedAt};
  std::vector<Opened> opened;
  opened.reserve(outputs.size());
  // open(2) would take the name only up to the NUL: refused before any open.
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const OutputRequest& output = outputs[i];
    if (output.name.find('\0') != std::string::npos) {
      const std::string message = "Error: the " + std::string(output.label) + " name set by " +
                                  std::string(output.setting) +
                                  " holds a NUL byte. Exiting.\n";
      refused.of(i);
      refuse(opened, message, message, 0);
    }
  }
  for (const OutputRequest& output : outputs) {
    if (output.name == "-") {
      opened.push_back(standardOutput(guards));
    } else if (output.lookOnly) {
      opened.push_back(lookAt(output.name));
    } else {
      opened.push_back(openUnemptied(output.name));
    }
  }
  // No system call failed: the exit status is that of a stop without one.
  if (auto found = collision(outputs, opened, guards)) {
    refused.of(found->first);
    refuse(opened, found->second, found->second, 0);
  }
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    // A database that cannot be opened is told when it is written, after
    // the documents; a file only looked at is opened by no one here.
    if (opened[i].error != 0 && (outputs[i].keepContents || outputs[i].lookOnly)) continue;
    if (opened[i].error != 0) {
      refused.of(i);
      refuse(opened, outputs[i].openMessage, outputs[i].openLogLine, opened[i].error);
    }
  }
  // A FIFO that is no input waits for its reader, as writing to one always
  // has; it is reopened through its O_PATH descriptor, so it is the FIFO
  // just compared.
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    Opened& o = opened[i];
    if (o.pathFd < 0) continue;
    const std::string self = "/proc/self/fd/" + std::to_string(o.pathFd);
    int fd = ::open(self.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
      fd = ::open(outputs[i].name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    }
    if (fd < 0) {
      refused.of(i);
      refuse(opened, outputs[i].openMessage, outputs[i].openLogLine, errno);
    }
    ::close(o.pathFd);
    o.pathFd = -1;
    o.fd = fd;
  }
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    if (opened[i].fd < 0 || !opened[i].regular || outputs[i].keepContents) continue;
    if (!lockWithin(opened[i].fd, guards.lockWait)) {
      const std::string message =
          "Error: " + fileOf(outputs[i]) + " is locked by another run. Exiting.\n";
      refused.of(i);
      refuse(opened, message, message, 0);
    }
  }
  std::vector<int> fds;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    Opened& o = opened[i];
    if (o.fd >= 0 && o.regular && !outputs[i].keepContents && ::ftruncate(o.fd, 0) != 0) {
      refused.of(i);
      refuse(opened, outputs[i].openMessage, outputs[i].openLogLine, errno);
    }
    fds.push_back(o.fd);
  }
  return fds;
}

}  // namespace loom
