#include "figures/format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace loom {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whole byte counts below 10^15 print as their plain digits under "%.15g";
// LONG reports of big logs write millions of them, so skip snprintf there.
bool plainDigits(double bytes, std::uint64_t& whole) {
  if (!(bytes >= 0.0 && bytes < 1e15) || std::signbit(bytes)) return false;
  whole = static_cast<std::uint64_t>(bytes);
  return static_cast<double>(whole) == bytes;
}

// "000" to "999", three characters each.
struct Triples {
  char text[3000];
  constexpr Triples() : text() {
    for (int i = 0; i < 1000; ++i) {
      text[3 * i] = static_cast<char>('0' + i / 100);
      text[3 * i + 1] = static_cast<char>('0' + i / 10 % 10);
      text[3 * i + 2] = static_cast<char>('0' + i % 10);
    }
  }
};
constexpr Triples kTriples;

// `whole` with "." between thousands, three digits at a time; returns the
// length (at most 19 for whole < 10^15).
std::size_t groupedDigits(std::uint64_t whole, char* out) {
  unsigned groups[5];
  std::size_t n = 0;
  while (whole >= 1000) {
    groups[n++] = static_cast<unsigned>(whole % 1000);
    whole /= 1000;
  }
  const char* first = kTriples.text + 3 * whole;
  const std::size_t skip = whole >= 100 ? 0 : whole >= 10 ? 1 : 2;
  std::size_t size = 3 - skip;
  std::copy(first + skip, first + 3, out);
  while (n > 0) {
    const char* group = kTriples.text + 3 * groups[--n];
    out[size] = '.';
    std::copy(group, group + 3, out + size + 1);
    size += 4;
  }
  return size;
}

}  // namespace

std::string textForm(double bytes) {
  std::uint64_t whole;
  if (plainDigits(bytes, whole)) {
    char buf[24];
    const auto end = std::to_chars(buf, buf + sizeof buf, whole).ptr;
    return std::string(buf, end);
  }
  char buf[64];
  int len = std::snprintf(buf, sizeof buf, "%.15g", bytes);
  return std::string(buf, static_cast<std::size_t>(len));
}

std::string formatByteCount(double bytes) {
  std::uint64_t whole;
  if (plainDigits(bytes, whole)) {
    char buf[24];
    return std::string(buf, groupedDigits(whole, buf));
  }
  return formatByteCount(textForm(bytes));
}

ByteCountText::ByteCountText(double bytes) {
  std::uint64_t whole;
  if (!plainDigits(bytes, whole)) {
    const std::string text = formatByteCount(bytes);
    size_ = std::min(text.size(), sizeof text_);
    text.copy(text_, size_);
    return;
  }
  size_ = groupedDigits(whole, text_);
}

std::string formatByteCount(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 3);
  std::size_t i = 0;
  while (i < text.size()) {
    if (!isDigit(text[i])) {
      out.push_back(text[i++]);
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && isDigit(text[end])) ++end;
    for (std::size_t k = i; k < end; ++k) {
      out.push_back(text[k]);
      std::size_t after = end - k - 1;
      if (after > 0 && after % 3 == 0) out.push_back('.');
    }
    i = end;
  }
  return out;
}

double percentOfTotal(double value, double total) {
  if (total == 0.0) return 0.0;
  if (std::isinf(value) && std::isinf(total)) return 100.0;
  double perByte = 100.0 / total;
  return perByte * value;
}

double fractionOf(double value, double most) {
  if (std::isinf(value) && std::isinf(most)) return 1.0;
  return value / most;
}

void appendRight(std::string& out, std::string_view text, std::size_t width) {
  if (text.size() < width) out.append(width - text.size(), ' ');
  out.append(text);
}

void appendPercent(std::string& out, double percent) {
  char buf[64];
  if (std::isfinite(percent)) {
    // Rounded as printf rounds, without its cost per call.
    const auto [end, error] =
        std::to_chars(buf, buf + sizeof buf, percent, std::chars_format::fixed, 2);
    if (error == std::errc()) {
      appendRight(out, std::string_view(buf, static_cast<std::size_t>(end - buf)), 6);
      return;
    }
  }
  int len = std::snprintf(buf, sizeof buf, "%6.2f", percent);
  if (len < 0) return;
  if (static_cast<std::size_t>(len) < sizeof buf) {
    out.append(buf, static_cast<std::size_t>(len));
    return;
  }
  // Only a share of a huge value in a tiny total gets this long.
  std::string big(static_cast<std::size_t>(len) + 1, '\0');
  std::snprintf(big.data(), big.size(), "%6.2f", percent);
  big.resize(static_cast<std::size_t>(len));
  out.append(big);
}

namespace {

// Whether the eight bytes of `w` hold one of & < > " '.
bool wordHoldsMarkup(std::uint64_t w) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  auto holds = [w](unsigned char c) {
    const std::uint64_t x = w ^ (ones * c);
    return (x - ones) & ~x & highs;  // nonzero when some byte of x is 0
  };
  return (holds('&') | holds('<') | holds('>') | holds('"') | holds('\'')) != 0;
}

// Whether `text` holds one of & < > " ', eight bytes at a time. Every load
// has a fixed size: the last eight bytes overlap the word before them, and
// a text shorter than eight bytes is packed into one word (twice read
// bytes do no harm to the test, and the zero bytes match nothing).
bool hasMarkup(std::string_view text) {
  const char* p = text.data();
  const std::size_t n = text.size();
  auto load8 = [](const char* q) {
    std::uint64_t w;
    std::memcpy(&w, q, 8);
    return w;
  };
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
      if (wordHoldsMarkup(load8(p + i))) return true;
    }
    return n % 8 != 0 && wordHoldsMarkup(load8(p + n - 8));
  }
  std::uint64_t w = 0;
  if (n >= 4) {
    std::uint32_t head, tail;
    std::memcpy(&head, p, 4);
    std::memcpy(&tail, p + n - 4, 4);
    w = head | (std::uint64_t{tail} << 32);
  } else if (n > 0) {
    w = std::uint64_t(static_cast<unsigned char>(p[0])) |
        std::uint64_t(static_cast<unsigned char>(p[n / 2])) << 8 |
        std::uint64_t(static_cast<unsigned char>(p[n - 1])) << 16;
  }
  return wordHoldsMarkup(w);
}

}  // namespace

void appendHtml(std::string& out, std::string_view text) {
  // Names and addresses nearly never hold markup.
  if (!hasMarkup(text)) {
    out.append(text);
    return;
  }
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char* entity = nullptr;
    switch (text[i]) {
      case '&': entity = "&amp;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      case '"': entity = "&quot;"; break;
      case '\'': entity = "&#39;"; break;
      default: continue;
    }
    out.append(text.substr(start, i - start));
    out.append(entity);
    start = i + 1;
  }
  out.append(text.substr(start));
}

}  // namespace loom
