// Detection of the user's locale from the operating system, behind an
// interface so that callers can be tested with a fixed answer.
#pragma once

#include <string>

namespace sdk::i18n {

class Detector {
 public:
  virtual ~Detector() = default;
  // The user's locale as a tag such as de-DE, or "" when there is none.
  virtual std::string DetectLocale() const = 0;
  // The language part of the locale (de for de-DE), or "" when there is none.
  virtual std::string DetectLanguage() const = 0;
};

// Reads the POSIX locale environment: the first of LC_ALL, LC_MESSAGES and
// LANG that is set and not empty decides. Anything from the first "." or "@"
// on is dropped (de_AT.UTF-8@euro gives de_AT) and "_" becomes "-" (de-AT).
// The C and POSIX locales, and no variable at all, mean no locale.
class OsDetector : public Detector {
 public:
  std::string DetectLocale() const override;
  std::string DetectLanguage() const override;
};

// The language part of a locale name: the text before the first "-" or "_",
// after anything from the first "." on has been cut off.
std::string LanguageOfLocale(const std::string& locale);

}  // namespace sdk::i18n
