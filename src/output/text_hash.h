#pragma once
// Hashes of texts. TextHash is the one hash of the maps keyed by a
// std::string: transparent, so that a string_view finds its key without a
// copy. fnv1a64 gives the same value in every build and on every machine,
// for a hash that is stored or shared with another process.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace loom {

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept {
    return std::hash<std::string_view>{}(s);
  }
};

// A map from texts that any string_view looks up.
template <typename V>
using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;

// 64-bit FNV-1a of the bytes of `text`.
constexpr std::uint64_t fnv1a64(std::string_view text) {
  std::uint64_t h = 14695981039346656037ull;
  for (char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace loom
