/*
 * Joins texts into a JSON array, with commas only between elements and appendJsonString writing
 * each one.
 */
#include "history/json_text.h"

#include "output/json_string.h"

namespace loom {

std::string jsonStringArray(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out.push_back(',');
    appendJsonString(out, texts[i]);
  }
  out.push_back(']');
  return out;
}

}  // namespace loom
