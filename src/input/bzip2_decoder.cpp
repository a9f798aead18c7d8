// bzip2 through libbz2. Several streams one after another (as parallel
// compressors write them, a stream per block) are decoded in turn, or on
// several threads at once: each whole stream then decodes on a thread of
// its own into a buffer of its own, and is taken only when it ends exactly
// where the next one starts. Anything else (damage, bytes that merely look
// like the start of a stream, a stream too large to hold, the end of the
// input) is decoded in turn from the start of that stream, so the output,
// and at damage the bytes handed out before the fault, are those of
// decoding on one thread.
#include <bzlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "input/format_decoders.h"

namespace loom {

namespace {

class Bzip2Decoder final : public Decoder {
 public:
  Bzip2Decoder() { start(); }
  ~Bzip2Decoder() override { BZ2_bzDecompressEnd(&b_); }
  Bzip2Decoder(const Bzip2Decoder&) = delete;
  Bzip2Decoder& operator=(const Bzip2Decoder&) = delete;

  Result decode(const unsigned char*& in, std::size_t& inSize, unsigned char*& out,
                std::size_t& outSize, bool last) override {
    // Chunks stay far below 4 GiB, the library's limit per call.
    b_.next_in = reinterpret_cast<char*>(const_cast<unsigned char*>(in));
    b_.avail_in = static_cast<unsigned>(inSize);
    b_.next_out = reinterpret_cast<char*>(out);
    b_.avail_out = static_cast<unsigned>(outSize);
    paused_ = false;
    Result result = Result::Ok;
    for (;;) {
      if (b_.avail_out == 0) break;
      if (b_.avail_in == 0) {
        if (streamEnded_ && last) result = Result::End;
        if (streamEnded_ || !last) break;
      } else if (streamEnded_) {
        // The next stream: the library decodes one per setup.
        char* nextIn = b_.next_in;
        const unsigned availIn = b_.avail_in;
        char* nextOut = b_.next_out;
        const unsigned availOut = b_.avail_out;
        BZ2_bzDecompressEnd(&b_);
        start();
        b_.next_in = nextIn;
        b_.avail_in = availIn;
        b_.next_out = nextOut;
        b_.avail_out = availOut;
      }
      const unsigned inBefore = b_.avail_in;
      const unsigned outBefore = b_.avail_out;
      const int ret = BZ2_bzDecompress(&b_);
      if (ret == BZ_STREAM_END) {
        streamEnded_ = true;
        if (pause_ && (b_.avail_in > 0 || !last)) {
          paused_ = true;
          break;
        }
      } else if (ret == BZ_OK) {
        if (last && b_.avail_in == 0 && inBefore == 0 && b_.avail_out == outBefore) {
          result = Result::Truncated;
          break;
        }
      } else {
        result = ret == BZ_MEM_ERROR ? Result::NoMemory : Result::Corrupt;
        break;
      }
    }
    in = reinterpret_cast<const unsigned char*>(b_.next_in);
    inSize = b_.avail_in;
    out = reinterpret_cast<unsigned char*>(b_.next_out);
    outSize = b_.avail_out;
    return result;
  }

  // From now on decode() returns (Ok) at the end of each stream that is not
  // the end of the input, and paused() tells so.
  void pauseAtStreamEnds() { pause_ = true; }
  bool paused() const { return paused_; }
  // The input up to the next byte given was decoded elsewhere, and ended at
  // the end of a stream.
  void skipDecodedStreams() { streamEnded_ = true; }

 private:
  void start() {
    b_ = bz_stream{};
    if (BZ2_bzDecompressInit(&b_, 0, 0) != BZ_OK) throw std::bad_alloc();
    streamEnded_ = false;
  }

  bz_stream b_{};
  bool streamEnded_ = false;
  bool pause_ = false;
  bool paused_ = false;
};

// A stream starts with "BZh", its block size '1' to '9', and the magic of
// its first block or, for an empty one, of its end.
constexpr std::size_t kStartSize = 10;

bool isStreamStart(const unsigned char* p) {
  return p[0] == 'B' && p[1] == 'Z' && p[2] == 'h' && p[3] >= '1' && p[3] <= '9' &&
         (std::memcmp(p + 4, "\x31\x41\x59\x26\x53\x59", 6) == 0 ||
          std::memcmp(p + 4, "\x17\x72\x45\x38\x50\x90", 6) == 0);
}

// The first stream start in [from, size) of `data`, or `size` when there is
// none; `from` moves on to where the search goes on once more bytes came.
std::size_t findStreamStart(const unsigned char* data, std::size_t size, std::size_t& from) {
  while (from + kStartSize <= size) {
    const void* hit = ::memmem(data + from, size - from, "BZh", 3);
    if (hit == nullptr) {
      from = size - 2;
      return size;
    }
    const auto at = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - data);
    if (at + kStartSize > size) {
      from = at;
      return size;
    }
    if (isStreamStart(data + at)) {
      from = at;
      return at;
    }
    from = at + 1;
  }
  return size;
}

// The bytes between one stream start and the next, held here until decoded
// apart. pbzip2 -9 writes 900 kB a stream; a stream that needs more input is
// decoded in turn.
constexpr std::size_t kMaxStreamInput = std::size_t{4} << 20;
// The output of one stream decoded apart. pbzip2 writes 900 kB; a stream of
// very repetitive text can hold far more, and is then decoded in turn.
constexpr std::size_t kMaxStreamOutput = std::size_t{8} << 20;

// One stream, decoded on whichever thread takes it first.
struct Job {
  std::vector<unsigned char> input;
  std::unique_ptr<unsigned char[]> output;
  std::size_t capacity = 0;
  std::size_t size = 0;    // decoded bytes
  std::size_t handed = 0;  // of them handed out
  bool whole = false;      // the stream ended exactly at the end of the input
  bool done = false;       // under the decoder's mutex
  std::atomic<bool> dropped{false};

  void clear() {
    input.clear();
    size = 0;
    handed = 0;
    whole = false;
    done = false;
    dropped = false;
  }

  // Room for at least `more` bytes after the decoded ones.
  void grow(std::size_t more) {
    if (capacity - size >= more) return;
    const std::size_t want = std::max(size + more, capacity * 2);
    std::unique_ptr<unsigned char[]> bigger(new unsigned char[want]);
    if (size > 0) std::memcpy(bigger.get(), output.get(), size);
    output = std::move(bigger);
    capacity = want;
  }

  void decode() {
    bz_stream b{};
    if (BZ2_bzDecompressInit(&b, 0, 0) != BZ_OK) return;
    b.next_in = reinterpret_cast<char*>(input.data());
    b.avail_in = static_cast<unsigned>(input.size());
    try {
      // Text compresses some five to ten times.
      grow(std::min(kMaxStreamOutput, std::max(input.size() * 8, std::size_t{64} << 10)));
      while (!dropped.load(std::memory_order_relaxed)) {
        if (size == capacity) {
          if (size >= kMaxStreamOutput) break;
          grow(std::min(capacity, kMaxStreamOutput - size));
        }
        b.next_out = reinterpret_cast<char*>(output.get() + size);
        b.avail_out = static_cast<unsigned>(std::min<std::size_t>(capacity - size, UINT_MAX));
        const unsigned outBefore = b.avail_out;
        const int ret = BZ2_bzDecompress(&b);
        size += outBefore - b.avail_out;
        if (ret == BZ_STREAM_END) {
          whole = b.avail_in == 0;
          break;
        }
        // Damage, or the stream goes on past the next start.
        if (ret != BZ_OK || (b.avail_in == 0 && b.avail_out == outBefore)) break;
      }
    } catch (const std::bad_alloc&) {
      whole = false;  // decoded in turn, which tells whether memory lacks
    }
    BZ2_bzDecompressEnd(&b);
  }
};

class ParallelBzip2Decoder final : public Decoder {
 public:
  explicit ParallelBzip2Decoder(unsigned threads)
      : helpers_(threads - 1), maxJobs_(2 * std::size_t{threads} + 2) {
    plain_.pauseAtStreamEnds();
  }

  ~ParallelBzip2Decoder() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      for (const auto& job : jobs_) job->dropped = true;
    }
    queued_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  ParallelBzip2Decoder(const ParallelBzip2Decoder&) = delete;
  ParallelBzip2Decoder& operator=(const ParallelBzip2Decoder&) = delete;

  Result decode(const unsigned char*& in, std::size_t& inSize, unsigned char*& out,
                std::size_t& outSize, bool last) override {
    for (;;) {
      take(in, inSize);
      const bool allIn = last && inSize == 0;
      if (inTurn_) {
        if (outSize == 0) return Result::Ok;
        const unsigned char* from = pending_.data() + head_;
        std::size_t size = pending_.size() - head_;
        const Result result = plain_.decode(from, size, out, outSize, allIn);
        head_ = pending_.size() - size;
        if (result != Result::Ok) return result;
        if (plain_.paused()) {
          // A stream ended: the next ones may decode apart again.
          inTurn_ = false;
          scanned_ = 1;
        } else if (inSize == 0 || outSize == 0) {
          return Result::Ok;
        }
        continue;
      }
      cut(allIn);
      if (jobs_.empty()) {
        if (!doubt_ && !allIn && inSize == 0) return Result::Ok;  // more input first
        doubt_ = false;
        inTurn_ = true;
        continue;
      }
      if (outSize == 0) return Result::Ok;
      Job& job = *jobs_.front();
      if (!isDone(job)) {
        // While input comes and there is room for it, it goes first.
        if (inSize == 0 && !last) return Result::Ok;
        waitFor(job);
      }
      if (!job.whole) {
        decodeInTurn();
        continue;
      }
      const std::size_t n = std::min(outSize, job.size - job.handed);
      if (n > 0) std::memcpy(out, job.output.get() + job.handed, n);
      job.handed += n;
      out += n;
      outSize -= n;
      if (job.handed == job.size) {
        recycle(std::move(jobs_.front()));
        jobs_.pop_front();
        plain_.skipDecodedStreams();
      }
    }
  }

 private:
  // Takes what fits of the input into pending_.
  void take(const unsigned char*& in, std::size_t& inSize) {
    std::size_t size = pending_.size() - head_;
    if (inSize == 0 || size >= kMaxStreamInput) return;
    if (head_ > 0 && head_ >= size) {
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(head_));
      head_ = 0;
    }
    const std::size_t n = std::min(inSize, kMaxStreamInput - size);
    pending_.insert(pending_.end(), in, in + n);
    in += n;
    inSize -= n;
  }

  // Hands the whole streams at the start of pending_ out to be decoded.
  void cut(bool allIn) {
    while (!doubt_ && jobs_.size() < maxJobs_) {
      const unsigned char* data = pending_.data() + head_;
      const std::size_t size = pending_.size() - head_;
      if (size < kStartSize) {
        // Too short for a stream, or nothing left: decoded in turn, which
        // tells how the input ends.
        doubt_ = allIn;
        return;
      }
      if (!isStreamStart(data)) {
        doubt_ = true;
        return;
      }
      std::size_t end = findStreamStart(data, size, scanned_);
      if (end == size && !allIn) {
        doubt_ = size >= kMaxStreamInput;
        return;
      }
      queue(data, end);
      head_ += end;
      scanned_ = 1;
    }
  }

  void queue(const unsigned char* data, std::size_t size) {
    std::unique_ptr<Job> job;
    if (spare_.empty()) {
      job = std::make_unique<Job>();
    } else {
      job = std::move(spare_.back());
      spare_.pop_back();
      job->clear();
    }
    job->input.assign(data, data + size);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      waiting_.push_back(job.get());
      try {
        while (threads_.size() < helpers_) threads_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        helpers_ = threads_.size();  // the decoding thread takes the jobs left
      }
    }
    queued_.notify_one();
    jobs_.push_back(std::move(job));
  }

  void recycle(std::unique_ptr<Job> job) {
    if (spare_.size() < maxJobs_) spare_.push_back(std::move(job));
  }

  bool isDone(const Job& job) {
    std::lock_guard<std::mutex> lock(mutex_);
    return job.done;
  }

  // Decodes waiting streams on this thread too until `job` is done.
  void waitFor(const Job& job) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!job.done) {
      if (waiting_.empty()) {
        done_.wait(lock);
        continue;
      }
      Job* next = waiting_.front();
      waiting_.pop_front();
      lock.unlock();
      next->decode();
      lock.lock();
      next->done = true;
    }
  }

  void work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      queued_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
      if (stopping_) return;
      Job* job = waiting_.front();
      waiting_.pop_front();
      lock.unlock();
      job->decode();
      lock.lock();
      job->done = true;
      done_.notify_all();
    }
  }

  // The first stream held did not decode apart: from its start on, the
  // input is decoded in turn until a stream ends.
  void decodeInTurn() {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      for (const auto& job : jobs_) job->dropped = true;
      // Jobs no thread took are done as they are: not whole.
      for (Job* job : waiting_) job->done = true;
      waiting_.clear();
      done_.wait(lock, [this] {
        return std::all_of(jobs_.begin(), jobs_.end(), [](const auto& j) { return j->done; });
      });
    }
    std::vector<unsigned char> rest;
    for (auto& job : jobs_) {
      rest.insert(rest.end(), job->input.begin(), job->input.end());
      recycle(std::move(job));
    }
    jobs_.clear();
    rest.insert(rest.end(), pending_.begin() + static_cast<std::ptrdiff_t>(head_),
                pending_.end());
    pending_.swap(rest);
    head_ = 0;
    scanned_ = 1;
    doubt_ = false;
    inTurn_ = true;
  }

  Bzip2Decoder plain_;  // decodes what does not decode apart
  std::size_t helpers_;  // threads that decode besides the caller's
  const std::size_t maxJobs_;

  // Input not yet handed to a job, from head_ on; the search for the next
  // stream start has looked at it before scanned_ (counted from head_).
  std::vector<unsigned char> pending_;
  std::size_t head_ = 0;
  std::size_t scanned_ = 1;
  bool doubt_ = false;   // decode in turn once the jobs held are handed out
  bool inTurn_ = false;  // plain_ decodes the input now
  std::deque<std::unique_ptr<Job>> jobs_;  // in the input's order
  std::vector<std::unique_ptr<Job>> spare_;

  std::mutex mutex_;
  std::condition_variable queued_;  // for the helpers
  std::condition_variable done_;    // for the decoding thread
  std::deque<Job*> waiting_;        // jobs no thread has taken yet
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace

std::unique_ptr<Decoder> makeBzip2Decoder(unsigned threads) {
  if (threads <= 1) return std::make_unique<Bzip2Decoder>();
  return std::make_unique<ParallelBzip2Decoder>(threads);
}

}  // namespace loom
