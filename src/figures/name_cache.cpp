/*
 * Keeps one answer per address text, failures included, so that a known address is not asked for
 * again; prefetch fills the map in batches and lookup adds what is still absent.
 */
#include "figures/name_cache.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace loom {

void NameCache::prefetch(NameLookup& names, const std::vector<std::string_view>& addresses,
                         unsigned threads) {
  std::vector<std::string_view> todo;
  for (std::string_view a : addresses) {
    if (answers_.find(a) == answers_.end()) {
      // The empty entry marks the address as known, so a repeat within the batch is not queued
      // again.
      answers_.emplace(std::string(a), std::nullopt);
      todo.push_back(a);
    }
  }
  std::vector<std::optional<std::string>> results(todo.size());
  const unsigned workers =
      names.concurrent() ? std::min<std::size_t>(threads, todo.size()) : (todo.empty() ? 0 : 1);
  // Workers draw distinct indexes from this counter and write only those results, so they need no
  // lock; the map is filled after the joins.
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < todo.size();) {
      results[i] = names.reverseLookup(todo[i]);
    }
  };
  if (workers <= 1) {
    work();
  } else {
    std::vector<std::thread> pool;
    pool.reserve(workers);
    for (unsigned t = 0; t < workers; ++t) pool.emplace_back(work);
    for (std::thread& t : pool) t.join();
  }
  for (std::size_t i = 0; i < todo.size(); ++i) {
    answers_.find(todo[i])->second = std::move(results[i]);
  }
}

std::optional<std::string> NameCache::lookup(NameLookup& names, std::string_view address) {
  auto it = answers_.find(address);
  if (it == answers_.end()) {
    it = answers_.emplace(std::string(address), names.reverseLookup(address)).first;
  }
  return it->second;
}

}  // namespace loom
