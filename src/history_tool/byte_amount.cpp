/*
 * Turns a typed amount such as 1.5G into a count of bytes, refusing text that is no plain number.
 */
#include "history_tool/byte_amount.h"

#include <cmath>

namespace loom {

std::optional<double> parseByteAmount(std::string_view text) {
  double factor = 1;
  if (!text.empty()) {
    switch (text.back()) {
      // Each case falls into the next, so T multiplies by 1024 four times and K once: 1.5G gives
      // 1.5 * 1024 * 1024 * 1024 = 1610612736.
      case 'T': case 't': factor *= 1024; [[fallthrough]];
      case 'G': case 'g': factor *= 1024; [[fallthrough]];
      case 'M': case 'm': factor *= 1024; [[fallthrough]];
      case 'K': case 'k': factor *= 1024; text.remove_suffix(1); break;
      default: break;
    }
  }
  // Digits with at most one point among or after them.
  double value = 0, scale = 0;
  bool digits = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      digits = true;
      // A scale of 0 means that no point was met yet; a second point is therefore refused below.
      if (scale == 0) {
        value = value * 10 + (c - '0');
      } else {
        value += (c - '0') * scale;
        scale /= 10;
      }
    } else if (c == '.' && scale == 0) {
      scale = 0.1;
    } else {
      return std::nullopt;
    }
  }
  if (!digits || !std::isfinite(value * factor)) return std::nullopt;
  return value * factor;
}

}  // namespace loom
