#pragma once
// Byte sinks for standard output, standard error and the report files.
// Reports of hundreds of MB go through a large buffer and raw write(2);
// tests capture output in memory with StringSink.

#include <cstddef>
#include <string>
#include <string_view>

namespace loom {

class Sink {
 public:
  virtual ~Sink() = default;
  virtual void write(std::string_view bytes) = 0;
  void write(char c) { write(std::string_view(&c, 1)); }
  // Pushes buffered bytes out. Returns false when a write failed at any
  // time since the sink was opened; error() then tells the errno.
  virtual bool flush() = 0;
  virtual int error() const { return 0; }
  // The descriptor written to; -1 for a sink that is no file.
  virtual int descriptor() const { return -1; }
  // The descriptor stands in for a standard one that was closed when the
  // program started (see openStandardDescriptors): what is written here
  // goes nowhere, so no document may be sent here.
  virtual bool closedAtStart() const { return false; }
};

class StringSink final : public Sink {
 public:
  void write(std::string_view bytes) override { data_.append(bytes); }
  bool flush() override { return true; }
  const std::string& str() const { return data_; }
  void clear() { data_.clear(); }

 private:
  std::string data_;
};

// A buffered writer on a file descriptor. Remembers the first write error.
class FdSink final : public Sink {
 public:
  explicit FdSink(int fd, bool ownsFd = false);
  ~FdSink() override;
  FdSink(const FdSink&) = delete;
  FdSink& operator=(const FdSink&) = delete;

  // Opens `path` for writing: created, or emptied when it exists.
  // Returns nullptr and leaves errno set when the open fails.
  static FdSink* create(const std::string& path);

  void write(std::string_view bytes) override;
  bool flush() override;
  int error() const override { return error_; }
  int descriptor() const override { return fd_; }
  bool closedAtStart() const override { return closedAtStart_; }
  void markClosedAtStart() { closedAtStart_ = true; }
  // Flushes and closes an owned descriptor. Returns false when any write or
  // the close failed.
  bool close();

 private:
  void drain(const char* data, std::size_t size);

  int fd_;
  bool ownsFd_;
  bool closedAtStart_ = false;
  int error_ = 0;
  std::string buffer_;
};

}  // namespace loom
