// The network filter parser against the two forms written as regular
// expressions, and ipToInt against its rule.
#include <re2/re2.h>

#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/network_filter.h"
#include "config/config_file.h"
#include "config/text_value.h"
#include "fuzz_runs.h"
#include "fuzz_targets.h"

namespace loomfuzz {
namespace {

// ipToInt as its rule reads: cut at ".", the first four pieces, each the
// whole part of its numeric value modulo 256.
std::optional<std::uint32_t> referenceIpToInt(std::string_view text) {
  std::vector<std::string_view> pieces;
  if (!text.empty()) {
    std::size_t start = 0;
    for (;;) {
      std::size_t dot = text.find('.', start);
      pieces.push_back(text.substr(start, dot == text.npos ? text.npos : dot - start));
      if (dot == text.npos) break;
      start = dot + 1;
    }
  }
  std::uint32_t number = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    double v = i < pieces.size() ? loom::numericValue(pieces[i]) : 0.0;
    if (!std::isfinite(v)) return std::nullopt;  // the rule does not say
    double m = std::fmod(std::trunc(v), 256.0);
    if (m < 0) m += 256.0;
    number = number * 256 + static_cast<std::uint32_t>(m);
  }
  return number;
}

}  // namespace

int networkFilter(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxFilterInput) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static const loom::DotMaskBits table = [] {
    loom::DotMaskBits t;
    loom::buildDotMaskBits(t);
    return t;
  }();
  static const RE2 prefixForm(R"(^(\d+\.\d+\.\d+\.\d+)/(\d+)$)");
  static const RE2 maskForm(R"(^(\d+\.\d+\.\d+\.\d+):(\d+\.\d+\.\d+\.\d+)$)");

  const std::uint32_t number = loom::ipToInt(text);
  if (auto expected = referenceIpToInt(text)) LOOMFUZZ_CHECK(number == *expected);

  std::optional<loom::NetworkFilter> f = loom::parseNetworkFilter(text, table);
  std::string netz, second;
  const re2::StringPiece piece(text.data(), text.size());
  std::optional<int> bits;
  if (RE2::FullMatch(piece, prefixForm, &netz, &second)) {
    // Digits as written, leading zeros allowed; above 32 is refused.
    std::size_t nz = second.find_first_not_of('0');
    std::string_view sig = nz == std::string::npos ? "0" : std::string_view(second).substr(nz);
    if (sig.size() <= 2 && std::stoi(std::string(sig)) <= 32) bits = std::stoi(std::string(sig));
  } else if (RE2::FullMatch(piece, maskForm, &netz, &second)) {
    auto it = table.find(second);
    if (it != table.end()) bits = it->second;
  }
  LOOMFUZZ_CHECK(f.has_value() == bits.has_value());
  if (f) {
    LOOMFUZZ_CHECK(f->netz == netz);
    const std::uint32_t mask = *bits == 0 ? 0u : ~std::uint32_t{0} << (32 - *bits);
    LOOMFUZZ_CHECK(f->mask == mask);
    LOOMFUZZ_CHECK((f->intNetz & ~mask) == 0);
    LOOMFUZZ_CHECK(f->intNetz == (loom::ipToInt(netz) & mask));
    LOOMFUZZ_CHECK(loom::networkContains(*f, loom::ipToInt(netz)));
    LOOMFUZZ_CHECK(loom::networkContains(*f, f->intNetz | ~mask));
    if (*bits > 0) LOOMFUZZ_CHECK(!loom::networkContains(*f, f->intNetz ^ 0x80000000u));
  }

  // The same text as a configured network list.
  for (const std::string& entry : loom::splitNetworkList(text)) {
    (void)loom::parseNetworkFilter(entry, table);
    (void)loom::ipToInt(entry);
  }
  return 0;
}

}  // namespace loomfuzz
