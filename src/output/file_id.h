#pragma once
// Which file a descriptor leads to: device and inode, the same for every
// spelling, symlink and hard link of one file.

#include <optional>
#include <sys/stat.h>
#include <sys/types.h>

namespace loom {

struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};

// The file behind an open descriptor; nothing when fstat fails.
inline std::optional<FileId> fileIdOf(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::nullopt;
  return FileId{info.st_dev, info.st_ino};
}

}  // namespace loom
