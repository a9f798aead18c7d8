/*
 * Replaces bounded keys by their full texts in place, through the caller's pointers; one without a
 * long_keys row stays bounded.
 */
#include "history_query/full_keys.h"

#include "history/history_rules.h"

namespace loom {

void showFullTexts(HistoryReader& reader, std::vector<std::string*> texts) {
  // Version 1 stored every text whole.
  if (reader.schemaVersion() < 2) return;
  // Where no bounded key is left, no query is prepared.
  std::erase_if(texts, [](const std::string* t) { return !isBoundedKey(*t); });
  if (texts.empty()) return;
  ReaderStatement st(reader, "SELECT full_key FROM long_keys WHERE key = ?1");
  for (std::string* text : texts) {
    st.bind(1, *text);
    if (st.step()) *text = std::string(st.text(0));
    st.reset();
  }
}

}  // namespace loom
