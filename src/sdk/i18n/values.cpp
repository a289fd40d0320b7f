/*
 * Replaces the placeholders of a message in one pass from left to right, so an inserted value that
 * itself contains a placeholder is not filled again.
 */
#include "sdk/i18n/values.h"

namespace sdk::i18n {

std::string Fill(std::string_view text, const Values& values) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    size_t open = text.find("{{.", i);
    if (open == std::string_view::npos) break;
    size_t close = text.find("}}", open);
    // An unclosed placeholder ends the loop, and the rest is copied as it stands.
    if (close == std::string_view::npos) break;
    out.append(text.substr(i, open - i));
    std::string_view name = text.substr(open + 3, close - open - 3);
    const Value* found = nullptr;
    // With duplicate names the first one wins.
    for (const auto& [key, value] : values) {
      if (key == name) {
        found = &value;
        break;
      }
    }
    out.append(found ? found->text : std::string("<no value>"));
    i = close + 2;
  }
  out.append(text.substr(i));
  return out;
}

}  // namespace sdk::i18n
