#pragma once
// Texts to small numbers: every distinct key text of a run gets an id once,
// so the per-record work on the tables is done with integers.

#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "accounting/open_table.h"

namespace loom {

// A fast hash for short key texts (addresses, ports, interfaces).
inline std::uint64_t hashText(std::string_view s) {
  const char* p = s.data();
  std::size_t n = s.size();
  std::uint64_t h = 0x9E3779B97F4A7C15ULL ^ (n * 0xC2B2AE3D27D4EB4FULL);
  auto mix = [](std::uint64_t x) {
    x ^= x >> 32;
    x *= 0xD6E8FEB86659FD93ULL;
    x ^= x >> 32;
    return x;
  };
  while (n >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    h = mix(h ^ w) * 0x9FB21C651E98DF25ULL;
    p += 8;
    n -= 8;
  }
  if (n > 0) {
    std::uint64_t w = 0;
    std::memcpy(&w, p, n);
    h = mix(h ^ w) * 0x9FB21C651E98DF25ULL;
  }
  return mix(h);
}

class KeyInterner {
 public:
  std::uint32_t intern(std::string_view text) {
    const auto h = static_cast<std::uint32_t>(hashText(text));
    // The slot carries the hash, so a probe rarely has to look at the text
    // of another key.
    return ids_
        .findOrAdd(
            h, [&](const Slot& s) { return s.hash32 == h && views_[s.id] == text; },
            [&](Slot& s) { s = Slot{add(text), h}; })
        .id;
  }

  std::string_view text(std::uint32_t id) const { return views_[id]; }
  std::size_t size() const { return views_.size(); }

 private:
  struct Slot {
    std::uint32_t id;
    std::uint32_t hash32;
    static Slot none() { return Slot{0xFFFFFFFFu, 0}; }
    bool empty() const { return id == 0xFFFFFFFFu; }
    std::uint64_t hash() const { return hash32; }
  };

  std::uint32_t add(std::string_view text) {
    texts_.emplace_back(text);  // deque elements never move
    views_.push_back(texts_.back());
    return static_cast<std::uint32_t>(views_.size() - 1);
  }

  OpenTable<Slot> ids_;
  std::deque<std::string> texts_;
  std::vector<std::string_view> views_;
};

// Number -> id, for keys whose text a number stands for.
class NumberIds {
 public:
  void prefetch(std::uint32_t number) const { ids_.prefetch(spread(number)); }

  // f(number, id) for every number with an id, in no particular order.
  template <typename F>
  void forEach(F f) const {
    ids_.forEach([&](const Slot& s) { f(s.number, s.id); });
  }

  // The id of `number`; a number seen for the first time gets makeId().
  template <typename MakeId>
  std::uint32_t id(std::uint32_t number, MakeId makeId) {
    return ids_
        .findOrAdd(
            spread(number), [&](const Slot& s) { return s.number == number; },
            [&](Slot& s) { s = Slot{number, makeId()}; })
        .id;
  }

 private:
  static std::uint64_t spread(std::uint32_t x) {
    std::uint64_t k = x * 0x9E3779B97F4A7C15ULL;
    return k ^ (k >> 29);
  }
  struct Slot {
    std::uint32_t number;
    std::uint32_t id;
    static Slot none() { return Slot{0, 0xFFFFFFFFu}; }
    bool empty() const { return id == 0xFFFFFFFFu; }
    std::uint64_t hash() const { return spread(number); }
  };
  OpenTable<Slot> ids_;
};

}  // namespace loom
