#include "sdk/i18n/detector.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace sdk::i18n {
namespace {

// The locale name from the environment, before any tag conversion.
std::string osLocaleName() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    std::string locale(value);
    locale = locale.substr(0, locale.find_first_of(".@"));
    // An explicit C or POSIX locale asks for untranslated output; it is not a
    // reason to look at the less specific variables.
    if (locale == "C" || locale == "POSIX") return "";
    return locale;
  }
  return "";
}

}  // namespace

std::string LanguageOfLocale(const std::string& locale) {
  std::string name = locale.substr(0, locale.find('.'));
  return name.substr(0, name.find_first_of("-_"));
}

std::string OsDetector::DetectLocale() const {
  std::string locale = osLocaleName();
  std::replace(locale.begin(), locale.end(), '_', '-');
  return locale;
}

std::string OsDetector::DetectLanguage() const { return LanguageOfLocale(osLocaleName()); }

}  // namespace sdk::i18n
