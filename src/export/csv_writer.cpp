/*
 * Appends single CSV fields by the cheapest route their bytes allow. Plain ones are copied whole,
 * those with bytes beyond ASCII are only mapped to UTF-8, and a comma, quote or control character
 * brings in quoting as well.
 */
#include "export/csv_writer.h"

#include <array>
#include <cmath>

#include "export/json_writer.h"
#include "output/utf8_text.h"

namespace loom {

namespace {

// Printable ASCII but ',' and '"': a field of only these is written as it
// is, the common case.
constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x7F; ++c) plain[static_cast<std::size_t>(c)] = c != ',' && c != '"';
  return plain;
}();

bool needsQuotes(std::string_view bytes) {
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == ',' || c == '"' || c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

}  // namespace

void appendCsvField(std::string& out, std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size() && kPlain[static_cast<unsigned char>(bytes[i])]) ++i;
  if (i == bytes.size()) {
    out.append(bytes);
    return;
  }
  if (!needsQuotes(bytes)) {
    appendAsUtf8(out, bytes);
    return;
  }
  out.push_back('"');
  std::size_t start = 0;
  for (std::size_t quote; (quote = bytes.find('"', start)) != std::string_view::npos;
       start = quote + 1) {
    // Each piece ends with its quote and the next line adds the second: a"b becomes "a""b".
    // Cutting after a quote cannot split a UTF-8 sequence, whose later bytes are all above 0x7F.
    appendAsUtf8(out, bytes.substr(start, quote + 1 - start));
    out.push_back('"');
  }
  appendAsUtf8(out, bytes.substr(start));
  out.push_back('"');
}

void appendCsvNumber(std::string& out, double value) {
  if (std::isfinite(value)) appendJsonNumber(out, value);
}

}  // namespace loom
