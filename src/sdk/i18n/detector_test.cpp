/*
 * Checks how the detector turns LC_ALL, LC_MESSAGES and LANG into a locale and a language, and how
 * the language part is cut out of a locale text. The first test walks a table: each row sets the
 * three variables, creates a new detector and compares both answers.
 */
#include "sdk/i18n/detector.h"

#include <gtest/gtest.h>

#include "tests/support/temp_home.h"

namespace sdk::i18n {
namespace {

TEST(DetectorTest, ReadsThePosixLocaleEnvironment) {
  struct Case {
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    const char* locale;
    const char* language;
  };
  // The first variable that is neither null nor empty decides, in column order: ja_JP.eucJP before
  // fr_FR and de_DE gives ja-JP. Encoding and modifier are expected to go.
  static const Case kCases[] = {
      {nullptr, nullptr, "de_AT.UTF-8", "de-AT", "de"},
      {nullptr, nullptr, "de_DE.UTF-8@euro", "de-DE", "de"},
      {nullptr, nullptr, "sr_RS@latin", "sr-RS", "sr"},
      {nullptr, "fr_FR", "de_DE", "fr-FR", "fr"},
      {"ja_JP.eucJP", "fr_FR", "de_DE", "ja-JP", "ja"},
      {"", "", "pt_BR", "pt-BR", "pt"},
      {"zh_Hans_CN", nullptr, nullptr, "zh-Hans-CN", "zh"},
      {"en", nullptr, nullptr, "en", "en"},
      {nullptr, nullptr, nullptr, "", ""},
      {nullptr, nullptr, "C", "", ""},
      {nullptr, nullptr, "C.UTF-8", "", ""},
      {nullptr, nullptr, "POSIX", "", ""},
      {"C", nullptr, "de_DE.UTF-8", "", ""},  // an explicit C locale wins
  };
  for (const auto& c : kCases) {
    // A null pointer cannot become a std::string, so it is shown as "-".
    SCOPED_TRACE(std::string(c.lc_all ? c.lc_all : "-") + " " +
                 (c.lc_messages ? c.lc_messages : "-") + " " + (c.lang ? c.lang : "-"));
    testsupport::ScopedEnv lc_all("LC_ALL", c.lc_all);
    testsupport::ScopedEnv lc_messages("LC_MESSAGES", c.lc_messages);
    testsupport::ScopedEnv lang("LANG", c.lang);
    OsDetector detector;
    EXPECT_EQ(detector.DetectLocale(), c.locale);
    EXPECT_EQ(detector.DetectLanguage(), c.language);
  }
}

TEST(DetectorTest, LanguageOfLocale) {
  EXPECT_EQ(LanguageOfLocale("de-AT"), "de");
  EXPECT_EQ(LanguageOfLocale("zh_Hant"), "zh");
  EXPECT_EQ(LanguageOfLocale("en.US-x"), "en");
  EXPECT_EQ(LanguageOfLocale(""), "");
}

}  // namespace
}  // namespace sdk::i18n
