/*
 * Builds fragments of the page's HTML by appending to a string the caller holds. Log text is taken
 * apart into UTF-8 sequences and single bytes, each escaped, replaced or kept. Scaled byte counts,
 * percentages and bar widths share one fixed-point formatter. A tile's label, value and class go
 * in unescaped, so the caller must pass finished HTML.
 */
#include "dashboard/page_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "figures/format.h"
#include "output/utf8_text.h"

namespace loom {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

void appendPageText(std::string& out, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default:
          if (c < 0x20 || c == 0x7F) {
            out += kReplacement;
          } else {
            out.push_back(static_cast<char>(c));
          }
      }
      ++i;
      continue;
    }
    if (const std::size_t n = utf8SequenceLength(text.substr(i))) {
      // U+0080 to U+009F are the C1 controls.
      const bool c1 = c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
      if (c1) {
        out += kReplacement;
      } else {
        out.append(text.substr(i, n));
      }
      i += n;
      continue;
    }
    // As Latin-1, 0x80 to 0x9F would be C1 controls again; a lone 0xE9 becomes U+00E9. Just one
    // byte is consumed, so the next may still start a valid sequence.
    if (c < 0xA0) {
      out += kReplacement;
    } else {
      appendLatin1(out, c);
    }
    ++i;
  }
}

std::string readableBytes(double bytes) {
  static constexpr const char* kUnits[] = {"kB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};
  if (!std::isfinite(bytes) || std::fabs(bytes) < 1000) return textForm(bytes) + " B";
  double value = bytes;
  std::size_t unit = 0;
  value /= 1000;
  // 999.96 kB would print as "1000.0 kB": the next unit takes it.
  while (std::fabs(value) >= 999.95 && unit + 1 < std::size(kUnits)) {
    // For example, 999960 bytes give 999.96, then 0.99996 in the next unit, printed as "1.0 MB".
    // The last unit has no successor, so larger values just gain digits.
    value /= 1000;
    ++unit;
  }
  std::string out;
  appendFixed(out, value, 1);
  out += ' ';
  out += kUnits[unit];
  return out;
}

void appendFixed(std::string& out, double value, int decimals) {
  char buf[400];  // the longest finite double in fixed form
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  // The conversion fails when the text does not fit, as with several hundred decimals.
  if (ec != std::errc()) {
    out += "0";
    return;
  }
  out.append(buf, end);
}

std::string percentText(double percent) {
  std::string out;
  appendFixed(out, percent, 2);
  out += '%';
  return out;
}

std::string pageText(std::string_view text) {
  std::string out;
  appendPageText(out, text);
  return out;
}

void appendTile(std::string& out, std::string_view label, std::string_view valueHtml,
                std::string_view cls) {
  out += "<div class=\"tile\"><dt>";
  out += label;
  out += cls.empty() ? "</dt><dd>" : "</dt><dd class=\"" + std::string(cls) + "\">";
  out += valueHtml;
  out += "</dd></div>\n";
}

void appendMeter(std::string& out, double bytes, double most) {
  double width = most > 0 && bytes > 0 ? fractionOf(bytes, most) * 100 : 0;
  // Keeps a tiny share visible: 1 byte of 1000000 would be 0.0001 percent wide and is drawn at
  // 0.5.
  if (bytes > 0) width = std::max(width, 0.5);
  out += "<svg class=\"meter\" aria-hidden=\"true\" focusable=\"false\" "
         "xmlns=\"http://www.w3.org/2000/svg\"><rect class=\"bar\" width=\"";
  appendFixed(out, width, 2);
  out += "%\" height=\"100%\"/></svg>";
}

}  // namespace loom
