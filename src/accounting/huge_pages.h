#pragma once
// Memory for the big tables of a big log, tens of MB each and touched all
// over: asked of the kernel as huge pages, so that filling one takes a few
// dozen page faults instead of tens of thousands, and a probe at a random
// place seldom misses the TLB. Small blocks come from the usual heap.

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>
#include <sys/mman.h>

namespace loom {

template <typename T>
class HugePageAllocator {
 public:
  using value_type = T;
  HugePageAllocator() = default;
  template <typename U>
  HugePageAllocator(const HugePageAllocator<U>&) {}

  T* allocate(std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kHugePage) return std::allocator<T>().allocate(n);
    void* p = std::aligned_alloc(kHugePage, roundedUp(bytes));
    if (p == nullptr) throw std::bad_alloc();
    ::madvise(p, roundedUp(bytes), MADV_HUGEPAGE);  // only a hint
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) {
    if (n * sizeof(T) < kHugePage) return std::allocator<T>().deallocate(p, n);
    std::free(p);
  }

  template <typename U>
  bool operator==(const HugePageAllocator<U>&) const {
    return true;
  }

 private:
  static constexpr std::size_t kHugePage = std::size_t{2} << 20;
  static std::size_t roundedUp(std::size_t bytes) {
    return (bytes + kHugePage - 1) / kHugePage * kHugePage;
  }
};

// A vector whose big blocks lie on huge pages.
template <typename T>
using BigVector = std::vector<T, HugePageAllocator<T>>;

}  // namespace loom
