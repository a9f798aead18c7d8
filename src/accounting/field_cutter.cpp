#include "accounting/field_cutter.h"

#include <cstring>

namespace loom {

std::size_t cutFields(std::string_view zeile, Fields& felder) {
  std::size_t n = 0;
  const char* p = zeile.data();
  const char* const end = p + zeile.size();
  while (p != end && n < kFieldCount) {
    const void* hit = std::memchr(p, ' ', static_cast<std::size_t>(end - p));
    const char* sp = hit ? static_cast<const char*>(hit) : end;
    felder[n++] = std::string_view(p, static_cast<std::size_t>(sp - p));
    p = sp;
    while (p != end && *p == ' ') ++p;
  }
  for (std::size_t i = n; i < kFieldCount; ++i) felder[i] = std::string_view();
  return n;
}

}  // namespace loom
