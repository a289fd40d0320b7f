#include "sdk/i18n/bundle.h"

#include <gtest/gtest.h>

namespace sdk::i18n {
namespace {

constexpr const char* kGerman = R"([
  {"id": "OK", "translation": "OK"},
  {"id": "FAILED", "translation": "FEHLGESCHLAGEN"},
  {"id": "Count {{.Count}} of {{.Name}}", "translation": "{{.Name}}: {{.Count}}"},
  {"id": "Untranslated", "translation": ""}
])";

TEST(BundleTest, TranslatesAndFillsPlaceholders) {
  Bundle bundle;
  ASSERT_TRUE(bundle.LoadTranslationFile("de_DE.all.json", kGerman).has_value());
  EXPECT_TRUE(bundle.HasTranslations("de-de"));
  auto t = bundle.Tfunc("de_DE");
  ASSERT_TRUE(t.has_value()) << t.error().Text();
  EXPECT_EQ(t->Tag(), "de-de");
  EXPECT_EQ((*t)("FAILED"), "FEHLGESCHLAGEN");
  EXPECT_EQ((*t)("Count {{.Count}} of {{.Name}}", {{"Count", 3}, {"Name", "50%"}}), "50%: 3");
  EXPECT_EQ((*t)("Count {{.Count}} of {{.Name}}", {{"Count", 3}}), "<no value>: 3");
  // Missing and empty translations give the id back, unfilled.
  EXPECT_EQ((*t)("Missing {{.Name}}", {{"Name", "x"}}), "Missing {{.Name}}");
  EXPECT_EQ((*t)("Untranslated"), "Untranslated");
  // The default function translates nothing.
  EXPECT_EQ(TranslateFunc()("FAILED"), "FAILED");
}

TEST(BundleTest, TagComesFromTheFileNameAndLaterEntriesWin) {
  Bundle bundle;
  ASSERT_TRUE(bundle.LoadTranslationFile("zh_Hans.all.json", R"([{"id":"a","translation":"1"}])")
                  .has_value());
  ASSERT_TRUE(
      bundle
          .LoadTranslationFile("zh_Hans.all.json",
                               R"([{"id":"a","translation":"2"},{"id":"b","translation":"3"},
                                           {"id":"b","translation":"4"}])")
          .has_value());
  EXPECT_EQ(TagOfFileName("ja_JA.all.json"), "ja-ja");
  auto t = bundle.Tfunc("xx, zh_Hans");
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->Tag(), "zh-hans");
  EXPECT_EQ((*t)("a"), "2");
  EXPECT_EQ((*t)("b"), "4");
  EXPECT_FALSE(bundle.Tfunc("de_DE").has_value());
  EXPECT_FALSE(bundle.Tfunc("zh").has_value()) << "only exact tags are held";
}

TEST(BundleTest, MalformedFilesAreRejectedWhole) {
  static const char* const kBad[] = {
      "",
      "{}",
      "[1]",
      R"([{"id":"a","translation":"1"},{"translation":"2"}])",
      R"([{"id":"a"}])",
      R"([{"id":1,"translation":"1"}])",
      R"([{"id":"a","translation":{"one":"x"}}])",
      R"([{"id":"a","translation":"1"})",
  };
  for (const char* text : kBad) {
    SCOPED_TRACE(text);
    Bundle bundle;
    auto loaded = bundle.LoadTranslationFile("de_DE.all.json", text);
    ASSERT_FALSE(loaded.has_value());
    EXPECT_TRUE(
        loaded.error().Text().starts_with("failed to load translation file de_DE.all.json: "))
        << loaded.error().Text();
    EXPECT_FALSE(bundle.HasTranslations("de-de"));
  }
}

}  // namespace
}  // namespace sdk::i18n
