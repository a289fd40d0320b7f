#include "plugin/i18n/i18n.h"

namespace plugin::i18n {

// Stand-in until the embedded translations arrive: English texts, filled.
std::string T(std::string_view id, const Values& values) {
  if (id.find("{{") == std::string_view::npos) return std::string(id);
  return sdk::i18n::Fill(id, values);
}

}  // namespace plugin::i18n
