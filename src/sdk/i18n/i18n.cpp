#include "sdk/i18n/i18n.h"

namespace sdk::i18n {

// Stand-in until the embedded translations arrive: English texts, filled.
std::string T(std::string_view id, const Values& values) {
  if (id.find("{{") == std::string_view::npos) return std::string(id);
  return Fill(id, values);
}

void SetLocale(std::string_view) {}

}  // namespace sdk::i18n
