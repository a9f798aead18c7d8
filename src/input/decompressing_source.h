#pragma once
// A compressed log decoded in a thread of its own while the caller parses
// what is already decoded: the decoded bytes travel through a few large
// buffers, so the run costs little more than the decoding itself.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "input/byte_source.h"
#include "input/compression.h"

namespace loom {

class DecompressingSource final : public ByteSource {
 public:
  static constexpr std::size_t kDefaultChunkSize = std::size_t{1} << 20;

  // Starts decoding `fd` in `format`: first `head`, the bytes already taken
  // from it, then the rest of it. Does not take ownership of `fd`, which
  // must stay open until this object is gone. `regular`: `fd` is a regular
  // file, whose reads never wait.
  DecompressingSource(int fd, bool regular, std::string head, Compression format,
                      std::size_t chunkSize = kDefaultChunkSize);
  // Stops the decoding thread, also one waiting for input on a pipe.
  ~DecompressingSource() override;
  DecompressingSource(const DecompressingSource&) = delete;
  DecompressingSource& operator=(const DecompressingSource&) = delete;

  // The decoded bytes in order; -1 after the last of them when the input
  // ended at a fault.
  ssize_t read(char* buf, std::size_t size) override;

  // Compressed bytes taken from the file so far; from any thread.
  std::uint64_t inputBytes() const { return inputBytes_.load(std::memory_order_relaxed); }
  // After read() returned -1: the errno of the failed read, 0 for damaged
  // data, and the text naming the fault ("corrupt gzip data", or the
  // system's text for the error).
  int error() const { return error_; }
  const std::string& fault() const { return fault_; }

 private:
  struct Chunk {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
  };
  void decodeAll();
  void decode(std::vector<unsigned char>& input);
  // Waits for input on a pipe; false when asked to stop.
  bool waitForInput();
  Chunk* takeFree();
  void hand(Chunk* chunk);
  void end(int error, std::string fault);

  int fd_;
  bool regular_;
  std::string head_;
  Compression format_;
  std::size_t chunkSize_;
  std::atomic<std::uint64_t> inputBytes_{0};
  int wake_ = -1;  // eventfd that ends a wait for pipe input

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::unique_ptr<Chunk>> chunks_;
  std::vector<Chunk*> free_;
  std::deque<Chunk*> full_;
  bool ended_ = false;     // the decoder handed its last chunk
  bool stopping_ = false;  // the reader is gone
  bool faulted_ = false;
  int error_ = 0;
  std::string fault_;

  // The reader's side: the chunk being read and how far.
  Chunk* current_ = nullptr;
  std::size_t offset_ = 0;

  std::thread thread_;
};

}  // namespace loom
