#pragma once
// Sums of doubles per pair of key ids, in an open table.

#include <cstdint>

#include "accounting/open_table.h"

namespace loom {

// Sums per (row id, column id).
class PairSums {
 public:
  double& at(std::uint32_t row, std::uint32_t column) {
    const std::uint64_t key = (std::uint64_t{row} << 32) | column;
    return sums_
        .findOrAdd(
            spread(key), [key](const Slot& s) { return s.key == key; },
            [key](Slot& s) { s.key = key; })
        .value;
  }
  void prefetch(std::uint32_t row, std::uint32_t column) const {
    sums_.prefetch(spread((std::uint64_t{row} << 32) | column));
  }
  template <typename F>
  void forEach(F f) const {
    sums_.forEach([&f](const Slot& s) {
      f(std::uint32_t(s.key >> 32), std::uint32_t(s.key), s.value);
    });
  }
  std::size_t size() const { return sums_.size(); }
  // Room for `entries` sums without growing on the way.
  void reserve(std::size_t entries) { sums_.reserve(entries); }

 private:
  static std::uint64_t spread(std::uint64_t k) {
    k ^= k >> 29;
    k *= 0xBF58476D1CE4E5B9ULL;
    k ^= k >> 32;
    return k;
  }
  struct Slot {
    std::uint64_t key;
    double value;
    static Slot none() { return Slot{~std::uint64_t{0}, 0.0}; }
    bool empty() const { return key == ~std::uint64_t{0}; }
    std::uint64_t hash() const { return spread(key); }
  };
  OpenTable<Slot> sums_;
};

}  // namespace loom
