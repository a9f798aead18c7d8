#pragma once
// The hash table under the key ids and the pair sums: open addressing with
// linear probing over a power-of-two array of slots, at most half full.
// The slot type carries the key and says itself when it is empty and what
// its key's hash is, so the table can place it again when it grows:
//
//   struct Slot {
//     static Slot none();              // an empty slot
//     bool empty() const;
//     std::uint64_t hash() const;      // the hash it was placed by
//   };

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "accounting/huge_pages.h"

namespace loom {

template <typename Slot>
class OpenTable {
 public:
  explicit OpenTable(std::size_t entries = 512) { reserve(entries); }

  // Room for `entries` keys without growing on the way.
  void reserve(std::size_t entries) {
    const std::size_t wanted = std::bit_ceil(std::max<std::size_t>(entries * 2, 16));
    if (wanted > slots_.size()) rehash(wanted);
  }

  // The slot whose key `matches` accepts, probed for from `hash`. A key not
  // there yet gets an empty slot that `fill` writes the key into; `fill`
  // must leave the slot with the same hash().
  template <typename Matches, typename Fill>
  Slot& findOrAdd(std::uint64_t hash, Matches matches, Fill fill) {
    for (;;) {
      const std::size_t mask = slots_.size() - 1;
      for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        Slot& s = slots_[i];
        if (s.empty()) {
          if ((used_ + 1) * 2 > slots_.size()) break;  // grow, then probe again
          ++used_;
          fill(s);
          return s;
        }
        if (matches(s)) return s;
      }
      rehash(slots_.size() * 2);
    }
  }

  void prefetch(std::uint64_t hash) const {
    __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
  }

  // Every filled slot, in table order.
  template <typename F>
  void forEach(F f) const {
    for (const Slot& s : slots_) {
      if (!s.empty()) f(s);
    }
  }

  std::size_t size() const { return used_; }

 private:
  void rehash(std::size_t count) {
    BigVector<Slot> old(count, Slot::none());
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
      if (s.empty()) continue;
      std::size_t i = s.hash() & mask;
      while (!slots_[i].empty()) i = (i + 1) & mask;
      slots_[i] = s;
    }
  }

  BigVector<Slot> slots_;
  std::size_t used_ = 0;
};

}  // namespace loom
