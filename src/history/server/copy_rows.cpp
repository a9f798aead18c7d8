/*
 * Writes a double as parameter text, spelling out infinities and NaN because to_chars would give
 * "inf" and "nan".
 */
#include "history/server/copy_rows.h"

#include <charconv>
#include <cmath>

namespace loom {

std::string numberText(double value) {
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  if (std::isnan(value)) return "NaN";
  char text[32];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  return std::string(text, end);
}

}  // namespace loom
