#pragma once
// Texts to small numbers: every distinct key text of a run gets an id once,
// so the per-record work on the tables is done with integers.

#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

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
  KeyInterner() { slots_.assign(1024, Slot{kEmpty, 0}); }

  std::uint32_t intern(std::string_view text) {
    const std::uint64_t h = hashText(text);
    const auto tag = static_cast<std::uint32_t>(h >> 32);
    std::size_t mask = slots_.size() - 1;
    // The slot carries part of the hash, so a probe rarely has to look at
    // the text of another key.
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
      const Slot slot = slots_[i];
      if (slot.id == kEmpty) return insert(text, h, i);
      if (slot.tag == tag && views_[slot.id] == text) return slot.id;
    }
  }

  std::string_view text(std::uint32_t id) const { return views_[id]; }
  std::uint64_t hash(std::uint32_t id) const { return hashes_[id]; }
  std::size_t size() const { return views_.size(); }

 private:
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
  struct Slot {
    std::uint32_t id;
    std::uint32_t tag;  // upper half of the text's hash
  };

  std::uint32_t insert(std::string_view text, std::uint64_t h, std::size_t slot) {
    const auto id = static_cast<std::uint32_t>(views_.size());
    texts_.emplace_back(text);  // deque elements never move
    views_.push_back(texts_.back());
    hashes_.push_back(h);
    slots_[slot] = Slot{id, static_cast<std::uint32_t>(h >> 32)};
    if (views_.size() * 2 > slots_.size()) grow();
    return id;
  }

  void grow() {
    std::vector<Slot> bigger(slots_.size() * 2, Slot{kEmpty, 0});
    const std::size_t mask = bigger.size() - 1;
    for (std::uint32_t id = 0; id < views_.size(); ++id) {
      std::size_t i = hashes_[id] & mask;
      while (bigger[i].id != kEmpty) i = (i + 1) & mask;
      bigger[i] = Slot{id, static_cast<std::uint32_t>(hashes_[id] >> 32)};
    }
    slots_.swap(bigger);
  }

  std::vector<Slot> slots_;
  std::deque<std::string> texts_;
  std::vector<std::string_view> views_;
  std::vector<std::uint64_t> hashes_;
};

// A dotted quad written the one usual way (four numbers 0..255, no
// leading zeros): then the text and its number stand for each other.
inline bool canonicalQuad(std::string_view s, std::uint32_t& value) {
  std::uint32_t v = 0;
  std::size_t i = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (i >= s.size() || s[i] != '.') return false;
      ++i;
    }
    const std::size_t start = i;
    unsigned n = 0;
    while (i < s.size() && i - start < 4 && s[i] >= '0' && s[i] <= '9') n = n * 10 + unsigned(s[i++] - '0');
    const std::size_t len = i - start;
    if (len == 0 || len > 3 || n > 255 || (len > 1 && s[start] == '0')) return false;
    v = (v << 8) | n;
  }
  if (i != s.size()) return false;
  value = v;
  return true;
}

// The usual text of an address number, as canonicalQuad reads it.
inline std::string quadText(std::uint32_t v) {
  std::string s;
  for (int shift = 24; shift >= 0; shift -= 8) {
    s += std::to_string((v >> shift) & 255u);
    if (shift > 0) s += '.';
  }
  return s;
}

// A port written the one usual way (0..65535, no leading zeros).
inline bool canonicalPort(std::string_view s, std::uint32_t& value) {
  if (s.empty() || s.size() > 5 || (s.size() > 1 && s[0] == '0')) return false;
  std::uint32_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + unsigned(c - '0');
  }
  if (n > 65535) return false;
  value = n;
  return true;
}

// Number -> id, open addressing; for keys whose text a number stands for.
class NumberIds {
 public:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  NumberIds() { slots_.assign(1024, Slot{0, kNone}); }

  void prefetch(std::uint32_t number) const {
    __builtin_prefetch(&slots_[spread(number) & (slots_.size() - 1)]);
  }

  std::uint32_t& at(std::uint32_t number) {
    std::size_t mask = slots_.size() - 1;
    for (std::size_t i = spread(number) & mask;; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (s.id == kNone) {
        if ((used_ + 1) * 2 > slots_.size()) {
          grow();
          return at(number);
        }
        ++used_;
        s.number = number;
        return s.id;  // kNone: the caller fills it in
      }
      if (s.number == number) return s.id;
    }
  }

 private:
  struct Slot {
    std::uint32_t number;
    std::uint32_t id;
  };
  static std::uint64_t spread(std::uint32_t x) {
    std::uint64_t k = x * 0x9E3779B97F4A7C15ULL;
    return k ^ (k >> 29);
  }
  void grow() {
    std::vector<Slot> old(slots_.size() * 2, Slot{0, kNone});
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
      if (s.id == kNone) continue;
      std::size_t i = spread(s.number) & mask;
      while (slots_[i].id != kNone) i = (i + 1) & mask;
      slots_[i] = s;
    }
  }
  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

}  // namespace loom
