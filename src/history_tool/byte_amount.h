#pragma once
// A byte amount of the command line: a number with an optional K, M, G or
// T (any case) for 1024, 1024², 1024³ or 1024⁴ bytes.

#include <optional>
#include <string_view>

namespace loom {

// "500", "1.5G", "20t"; nothing for any other text, a negative amount
// among them.
std::optional<double> parseByteAmount(std::string_view text);

}  // namespace loom
