/*
 * Turns numbers and text into the characters a report shows: byte counts with a dot between groups
 * of three digits, shares as percentages, right-aligned columns and escaped HTML. A byte count
 * that arrives as a double takes a short path when its plain digits are enough; otherwise textForm
 * prints it and the string overload groups the digits. The append functions add to the end of the
 * caller's string and keep what it already holds.
 */
#include "report/format.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace loom {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whole byte counts below 10^15 print as their plain digits under "%.15g";
// LONG reports of big logs write millions of them, so skip snprintf there.
bool plainDigits(double bytes, std::uint64_t& whole) {
  // NaN fails the comparison and leaves here too, and the upper bound keeps the cast below
  // defined. The signbit test catches -0.0, which compares equal to zero but prints as "-0".
  if (!(bytes >= 0.0 && bytes < 1e15) || std::signbit(bytes)) return false;
  whole = static_cast<std::uint64_t>(bytes);
  return static_cast<double>(whole) == bytes;
}

// Digits of `whole`, least significant first.
std::size_t reversedDigits(std::uint64_t whole, char (&buf)[24]) {
  std::size_t n = 0;
  // The loop body runs before the test so that 0 still yields the one digit "0".
  do {
    buf[n++] = static_cast<char>('0' + whole % 10);
    whole /= 10;
  } while (whole != 0);
  return n;
}

}  // namespace

std::string textForm(double bytes) {
  std::uint64_t whole;
  if (plainDigits(bytes, whole)) {
    char buf[24];
    std::size_t n = reversedDigits(whole, buf);
    std::string out;
    out.reserve(n);
    while (n > 0) out.push_back(buf[--n]);
    return out;
  }
  char buf[64];
  int len = std::snprintf(buf, sizeof buf, "%.15g", bytes);
  return std::string(buf, static_cast<std::size_t>(len));
}

std::string formatByteCount(double bytes) {
  std::uint64_t whole;
  if (plainDigits(bytes, whole)) {
    char buf[24];
    std::size_t n = reversedDigits(whole, buf);
    std::string out;
    out.reserve(n + n / 3);
    for (std::size_t i = n; i > 0; --i) {
      out.push_back(buf[i - 1]);
      // i - 1 digits still follow; a "." goes where that is a positive
      // multiple of three.
      if (i - 1 > 0 && (i - 1) % 3 == 0) out.push_back('.');
    }
    return out;
  }
  return formatByteCount(textForm(bytes));
}

// Groups each run of digits on its own and copies other characters as they are, so a sign or a
// word passes through: "-1234567" becomes "-1.234.567".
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
      // Digits left in this run after position k. For "12345" a dot follows the "2", where three
      // remain; none follows the last digit, where none remain.
      std::size_t after = end - k - 1;
      if (after > 0 && after % 3 == 0) out.push_back('.');
    }
    i = end;
  }
  return out;
}

double percentOfTotal(double value, double total) {
  // An empty total gives a share of 0 instead of a division by zero.
  if (total == 0.0) return 0.0;
  double perByte = 100.0 / total;
  return perByte * value;
}

void appendRight(std::string& out, std::string_view text, std::size_t width) {
  if (text.size() < width) out.append(width - text.size(), ' ');
  out.append(text);
}

void appendPercent(std::string& out, double percent) {
  char buf[64];
  int len = std::snprintf(buf, sizeof buf, "%6.2f", percent);
  if (len < 0) return;
  // The length leaves out the closing NUL, so 64 characters would already be cut in this buffer;
  // hence "less than" and not "at most".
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

void appendHtml(std::string& out, std::string_view text) {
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
    // Copies the stretch since the last replaced character in one piece; `start` marks the first
    // character not yet copied.
    out.append(text.substr(start, i - start));
    out.append(entity);
    start = i + 1;
  }
  out.append(text.substr(start));
}

}  // namespace loom
