/*
 * Exercises how the plug-in picks its locale and translates through T, against the translation
 * files really built into the program. Two fakes give fixed answers for the host configuration and
 * the operating system, so Init can be driven through its fallbacks case by case; the last two
 * tests go through Startup instead, with a temporary home directory and changed environment
 * variables. What Init installs is process-wide state that outlives a test, so the fixture resets
 * it after each one.
 */
#include "plugin/i18n/i18n.h"

#include <gtest/gtest.h>

#include <string>

#include "sdk/i18n/i18n.h"
#include "tests/support/empty_reader.h"
#include "tests/support/temp_home.h"

namespace plugin::i18n {
namespace {

// A host configuration of which only the locale matters.
class LocaleReader : public testsupport::EmptyReader {
 public:
  explicit LocaleReader(std::string locale) : locale_(std::move(locale)) {}
  std::string Locale() const override { return locale_; }

 private:
  std::string locale_;
};

// A detector with a fixed answer; an empty locale stands for a failing query.
class FixedDetector : public sdk::i18n::Detector {
 public:
  explicit FixedDetector(std::string locale) : locale_(std::move(locale)) {}
  std::string DetectLocale() const override { return locale_; }
  // Derived from the same string as DetectLocale, so the two answers agree, and a case such as
  // de-AT can fall through from the locale to its language.
  std::string DetectLanguage() const override { return sdk::i18n::LanguageOfLocale(locale_); }

 private:
  std::string locale_;
};

// Spelled out instead of built from kResourcePath, so a change to that constant or to the file
// suffix makes these tests fail.
std::string assetOf(std::string_view locale) {
  return "plugin/i18n/resources/" + std::string(locale) + ".all.json";
}

bool shipped(std::string_view locale) { return Assets().Find(assetOf(locale)) != nullptr; }

class PluginI18nTest : public ::testing::Test {
 protected:
  // Both layers are reset, because the German test sets the SDK's locale as well. Without this,
  // EnglishBeforeAnyInit would see the locale some earlier test had installed.
  void TearDown() override {
    ResetForTesting();
    sdk::i18n::ResetForTesting();
  }
};

TEST_F(PluginI18nTest, DetectedLocaleMapsToASupportedLocale) {
  struct Case {
    const char* detected;
    const char* want;
  };
  // Covers both routes to an answer. FR-fr matches directly, since case and the first dash are
  // evened out. zh-Hans-CN becomes zh_hans-cn, matches nothing, and reaches zh_Hans only through
  // its language. deu-DE ends at English because deu is compared with two-letter prefixes and so
  // never equals de.
  static const Case kCases[] = {
      {"de-DE", "de_DE"},     {"de-AT", "de_DE"},        {"en-US", "en_US"},
      {"en-GB", "en_US"},     {"zh-TW", "zh_Hant"},      {"zh-HK", "zh_Hant"},
      {"zh-CN", "zh_Hans"},   {"zh-SG", "zh_Hans"},      {"zh-Hans", "zh_Hans"},
      {"zh-hant", "zh_Hant"}, {"zh-Hans-CN", "zh_Hans"}, {"ja-JP", "ja_JA"},
      {"ja", "ja_JA"},        {"pt-PT", "pt_BR"},        {"ko-KR", "ko_KR"},
      {"FR-fr", "fr_FR"},     {"ru-RU", "en_US"},        {"", "en_US"},
      {"C", "en_US"},         {"deu-DE", "en_US"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.detected);
    EXPECT_EQ(DetectedLocale(FixedDetector(c.detected)), c.want);
  }
}

TEST_F(PluginI18nTest, SupportedLocaleAndLanguageDefaults) {
  EXPECT_EQ(SupportedLocale("de-AT"), "");
  EXPECT_EQ(SupportedLocale("ja-JP"), "");
  EXPECT_EQ(SupportedLocale("zh-Hans-CN"), "");
  EXPECT_EQ(SupportedLocale("de_DE"), "de_DE");
  // Two supported locales start with zh; the order of SUPPORTED_LOCALES decides, and zh_Hans comes
  // first.
  EXPECT_EQ(DefaultLocaleForLanguage("ZH"), "zh_Hans");
  EXPECT_EQ(DefaultLocaleForLanguage("en"), "en_US");
  EXPECT_EQ(DefaultLocaleForLanguage(""), "");
  EXPECT_EQ(DefaultLocaleForLanguage("deu"), "");
}

TEST_F(PluginI18nTest, InitChoosesTheHostLocaleThenTheSystemsThenEnglish) {
  struct Case {
    const char* host;
    const char* detected;
    const char* want;  // the locale whose file T reads, when that file is shipped
  };
  // A host locale is used exactly as written, without the mapping a detected one gets: de_de finds
  // no asset, the detector is empty, and the result is en_US although de_DE exists.
  static const Case kCases[] = {
      {"", "de-AT", "de_DE"},      {"", "zh-TW", "zh_Hant"},
      {"", "zh-HK", "zh_Hant"},    {"", "zh-CN", "zh_Hans"},
      {"", "zh-SG", "zh_Hans"},    {"", "ja-JP", "ja_JA"},
      {"", "ru-RU", "en_US"},      {"", "", "en_US"},
      {"fr_FR", "de-DE", "fr_FR"}, {"de_DE", "", "de_DE"},
      {"ja_JP", "de-DE", "de_DE"}, {"ja_JP", "", "en_US"},
      {"zh_TW", "ru-RU", "en_US"}, {"garbage", "it-IT", "it_IT"},
      {"de_de", "", "en_US"},      {"../sdk/de", "", "en_US"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.host) + " / " + c.detected);
    // No reset between the cases: each Init has to replace what the case before it installed.
    Init(LocaleReader(c.host), FixedDetector(c.detected));
    std::string want = shipped(c.want) ? c.want : "en_US";
    EXPECT_EQ(ActiveAsset(), assetOf(want));
    EXPECT_EQ(T("Error parsing JSON").empty(), false);
  }
}

TEST_F(PluginI18nTest, GermanTextsThroughTheLanguageOfTheSystemLocale) {
  Init(LocaleReader(""), FixedDetector("de-AT"));
  // The SDK's texts follow the host locale alone, which is empty here.
  sdk::i18n::SetLocale("");
  // The plug-in's T is already German here, which shows that the two layers keep separate locales.
  EXPECT_EQ(sdk::i18n::T("FAILED"), "FAILED");
  EXPECT_EQ(T("USAGE:"), "VERWENDUNG:");
  EXPECT_EQ(T("OPTIONS:"), "Optionen:");
  EXPECT_EQ(T("NAME:"), "NAME:");
  // The value holds a printf directive to show that it is inserted as plain text and not taken as
  // a format.
  EXPECT_EQ(T("Service broker '{{.Name}}' was not found.", {{"Name", "b%sd"}}),
            "Service-Broker 'b%sd' wurde nicht gefunden.");
  EXPECT_EQ(T("Error response from server.\nStatus code: {{.StatusCode}}\nDescription: "
              "{{.Message}}.",
              {{"StatusCode", 404}, {"Message", "gone"}}),
            "Fehlerantwort vom Server.\nStatuscode: 404\nBeschreibung: gone.");
}

TEST_F(PluginI18nTest, EnglishFillsValuesAndLeavesUnknownIdsAlone) {
  Init(LocaleReader("en_US"), FixedDetector("de-DE"));
  EXPECT_EQ(T("Error response from server.\nStatus code: {{.StatusCode}}\nDescription: "
              "{{.Message}}.",
              {{"StatusCode", 404}, {"Message", "gone"}}),
            "Error response from server.\nStatus code: 404\nDescription: gone.");
  // A known id whose value is not supplied is still treated as a template, unlike the unknown id
  // below.
  EXPECT_EQ(T("Verifying service {{.Name}}..."), "Verifying service <no value>...");
  EXPECT_EQ(T("Not an id {{.Name}}", {{"Name", "x"}}), "Not an id {{.Name}}");
}

TEST_F(PluginI18nTest, EnglishBeforeAnyInit) {
  // Nothing has called Init, so this first T call itself installs en_US through ensureInstalled.
  EXPECT_EQ(T("Template '{{.ID}}' not found", {{"ID", "t1"}}), "Template 't1' not found");
  EXPECT_EQ(ActiveAsset(), assetOf("en_US"));
}

TEST_F(PluginI18nTest, InitWithLocaleOfAnUnknownFileFailsAndKeepsT) {
  ASSERT_TRUE(InitWithLocale("de_DE").has_value());
  auto result = InitWithLocale("ja_JP");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().Text(), "Asset plugin/i18n/resources/ja_JP.all.json not found");
  // Still German: install assigns the new bundle only after every step that can fail has
  // succeeded.
  EXPECT_EQ(T("USAGE:"), "VERWENDUNG:");
}

TEST_F(PluginI18nTest, AssetLookupAcceptsBackslashes) {
  auto slashed = Asset("plugin/i18n/resources/de_DE.all.json");
  auto backslashed = Asset("plugin\\i18n\\resources\\de_DE.all.json");
  ASSERT_TRUE(slashed.has_value());
  ASSERT_TRUE(backslashed.has_value());
  EXPECT_EQ(*slashed, *backslashed);
  // Equality alone would also hold for two wrong results; this pins the content to the German
  // file.
  EXPECT_NE(slashed->find("\"VERWENDUNG:\""), std::string::npos);

  auto missing = Asset("plugin/i18n/resources/xx_XX.all.json");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Text(), "Asset plugin/i18n/resources/xx_XX.all.json not found");
}

TEST_F(PluginI18nTest, StartupReadsTheHostLocale) {
  testsupport::TempDir home;
  home.Write(".cirrova/config.json", R"({"Locale": "de_DE"})");
  testsupport::ScopedEnv cirrova_home("CIRROVA_HOME", home.Path().c_str());
  // French from the system is the decoy: German can then only have come from the host's
  // config.json. The variables must be set before Startup, which builds the configuration and the
  // detector.
  testsupport::ScopedEnv lc_all("LC_ALL", "fr_FR.UTF-8");
  Startup();
  EXPECT_EQ(ActiveAsset(), assetOf("de_DE"));
  EXPECT_EQ(T("USAGE:"), "VERWENDUNG:");
}

TEST_F(PluginI18nTest, StartupWithoutHostFilesUsesTheSystemLocale) {
  testsupport::TempDir home;
  testsupport::ScopedEnv cirrova_home("CIRROVA_HOME", home.Path().c_str());
  // LC_ALL outranks LC_MESSAGES in POSIX, so a value from the machine running the test would hide
  // the one set below.
  testsupport::ScopedEnv lc_all("LC_ALL", nullptr);
  testsupport::ScopedEnv lc_messages("LC_MESSAGES", "de_CH.UTF-8");
  Startup();
  EXPECT_EQ(ActiveAsset(), assetOf("de_DE"));
}

}  // namespace
}  // namespace plugin::i18n
