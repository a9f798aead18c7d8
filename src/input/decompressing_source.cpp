/*
 * Runs a Decoder on a background thread and serves its output through read(), with a fixed set of
 * buffers circulating between the two sides. A buffer goes from free_ to the decoding thread,
 * through full_ to the reader, and back to free_ once read out; with none free the decoder waits,
 * which bounds the memory. One mutex and one condition variable cover both queues and the end
 * state.
 */
#include "input/decompressing_source.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace loom {

namespace {

// Several chunks queued while one is decoded into and one is parsed, so
// that either thread may lose the processor for a while on a busy machine
// without stopping the other.
constexpr std::size_t kChunks = 8;
// Compressed input is read in blocks of this size.
constexpr std::size_t kInputBlock = std::size_t{256} << 10;

}  // namespace

DecompressingSource::DecompressingSource(int fd, bool regular, std::string head,
                                         Compression format, std::size_t chunkSize)
    : fd_(fd),
      regular_(regular),
      head_(std::move(head)),
      format_(format),
      chunkSize_(chunkSize) {
  inputBytes_ = head_.size();
  if (!regular_) {
    wake_ = ::eventfd(0, EFD_CLOEXEC);
    if (wake_ < 0) throw std::bad_alloc();
  }
  // chunks_ owns the buffers; free_, full_ and current_ only point at them.
  for (std::size_t i = 0; i < kChunks; ++i) {
    auto chunk = std::make_unique<Chunk>();
    chunk->data.reset(new char[chunkSize_]);
    free_.push_back(chunk.get());
    chunks_.push_back(std::move(chunk));
  }
  // Started last, as the thread uses the fields and buffers set up above.
  thread_ = std::thread([this] { decodeAll(); });
}

DecompressingSource::~DecompressingSource() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  // A thread blocked in poll() does not see changed_. Nothing reads the eventfd, so it stays
  // readable and a later poll() returns at once too.
  if (wake_ >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
  }
  thread_.join();
  if (wake_ >= 0) ::close(wake_);
}

ssize_t DecompressingSource::read(char* buf, std::size_t size) {
  if (current_ == nullptr) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Queued chunks come before the end: with ended_ set and two chunks left, both are still
    // served before 0 or -1.
    changed_.wait(lock, [this] { return !full_.empty() || ended_; });
    if (full_.empty()) return faulted_ ? -1 : 0;
    current_ = full_.front();
    full_.pop_front();
    offset_ = 0;
  }
  // Never joins two chunks: 1024 KiB read 300 KiB at a time gives 300, 300, 300 and 124. No lock
  // is needed, since a chunk taken from full_ belongs to the reader alone.
  const std::size_t n = std::min(size, current_->size - offset_);
  std::memcpy(buf, current_->data.get() + offset_, n);
  offset_ += n;
  if (offset_ == current_->size) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      free_.push_back(current_);
    }
    changed_.notify_all();
    current_ = nullptr;
  }
  return static_cast<ssize_t>(n);
}

DecompressingSource::Chunk* DecompressingSource::takeFree() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !free_.empty() || stopping_; });
  if (stopping_) return nullptr;
  Chunk* chunk = free_.back();
  free_.pop_back();
  return chunk;
}

void DecompressingSource::hand(Chunk* chunk) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    full_.push_back(chunk);
  }
  changed_.notify_all();
}

void DecompressingSource::end(int error, std::string fault) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    // Damaged data comes with error 0 and a text, so either one marks a fault.
    faulted_ = error != 0 || !fault.empty();
    error_ = error;
    fault_ = std::move(fault);
  }
  changed_.notify_all();
}

bool DecompressingSource::waitForInput() {
  if (regular_) return true;
  pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
  for (;;) {
    // A stop wins even when input is ready as well.
    if (::poll(fds, 2, -1) >= 0) return (fds[1].revents & POLLIN) == 0;
    if (errno != EINTR) return true;  // the read will tell
  }
}

void DecompressingSource::decodeAll() {
  try {
    std::vector<unsigned char> input(kInputBlock);
    decode(input);
  } catch (const std::bad_alloc&) {
    // An exception leaving the thread would terminate the process; this turns it into a fault for
    // read().
    end(ENOMEM, std::strerror(ENOMEM));
  }
}

void DecompressingSource::decode(std::vector<unsigned char>& input) {
  // A regular file can be read again, from where its first byte was.
  Reread reread;
  if (regular_) {
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    // Also false when lseek() failed with -1. With 10 head bytes and the position at 10, base is
    // 0. pread() leaves the position alone, which the ::read() below depends on.
    if (at >= static_cast<off_t>(head_.size())) {
      const off_t base = at - static_cast<off_t>(head_.size());
      reread = [this, base](std::uint64_t offset, unsigned char* buf, std::size_t size) {
        ssize_t n;
        do {
          n = ::pread(fd_, buf, size, base + static_cast<off_t>(offset));
        } while (n < 0 && errno == EINTR);
        return n;
      };
    }
  }
  const std::unique_ptr<Decoder> decoder = makeDecoder(format_, std::move(reread));
  const unsigned char* in = reinterpret_cast<const unsigned char*>(head_.data());
  std::size_t inSize = head_.size();
  bool last = false;
  Chunk* chunk = takeFree();
  if (chunk == nullptr) return;
  unsigned char* out = reinterpret_cast<unsigned char*>(chunk->data.get());
  std::size_t room = chunkSize_;
  auto handChunk = [&] {
    chunk->size = chunkSize_ - room;
    // An empty chunk must not be queued: read() would return 0 for it, which means the end. No
    // notify is needed, as only this thread waits for free chunks.
    if (chunk->size > 0) {
      hand(chunk);
    } else {
      std::lock_guard<std::mutex> lock(mutex_);
      free_.push_back(chunk);
    }
  };
  const std::string name = compressionName(format_);
  for (;;) {
    // The block is refilled only once used up, because `in` points into it.
    if (inSize == 0 && !last) {
      if (!waitForInput()) {
        handChunk();
        return end(0, "");
      }
      ssize_t n;
      do {
        n = ::read(fd_, input.data(), input.size());
      } while (n < 0 && errno == EINTR);
      if (n < 0) {
        // Saved first, as handing over the chunk may change errno.
        const int error = errno;
        handChunk();
        return end(error, std::strerror(error));
      }
      if (n == 0) {
        last = true;
      } else {
        in = input.data();
        inSize = static_cast<std::size_t>(n);
        inputBytes_.fetch_add(inSize, std::memory_order_relaxed);
      }
    }
    const std::size_t inBefore = inSize;
    const std::size_t roomBefore = room;
    Decoder::Result result = decoder->decode(in, inSize, out, room, last);
    // A decoder that neither takes input nor gives output while it could
    // would loop for ever; no library does, but damaged data must not hang.
    if (result == Decoder::Result::Ok && inSize == inBefore && room == roomBefore &&
        room > 0 && (inSize > 0 || last)) {
      result = Decoder::Result::Corrupt;
    }
    // Done before looking at the result, so an End that exactly fills a chunk leaves a fresh empty
    // one, which handChunk() puts back in free_.
    if (room == 0) {
      handChunk();
      chunk = takeFree();
      if (chunk == nullptr) return;
      out = reinterpret_cast<unsigned char*>(chunk->data.get());
      room = chunkSize_;
    }
    switch (result) {
      case Decoder::Result::Ok:
        continue;
      case Decoder::Result::End:
        handChunk();
        return end(0, "");
      case Decoder::Result::Corrupt:
        handChunk();
        return end(0, "corrupt " + name + " data");
      case Decoder::Result::Truncated:
        handChunk();
        return end(0, "unexpected end of " + name + " data");
      case Decoder::Result::NoMemory:
        handChunk();
        return end(ENOMEM, std::strerror(ENOMEM));
    }
  }
}

}  // namespace loom
