/*
 * Runs small JSON texts through Bundle and checks what the translate functions return. The tests
 * follow the normal order of use: load a file under a name that yields the tag, ask Tfunc for a
 * locale, then translate ids. Inputs are chosen so that both the fast scanner and the general
 * reader take part, and the results must not show which one did.
 */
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
  // A placeholder without a value is filled with a visible marker; the lookup still succeeds.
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
  // Covers both ways an id can repeat: "a" is replaced by a second load into the same tag, "b" by
  // a later entry within one file.
  ASSERT_TRUE(
      bundle
          .LoadTranslationFile("zh_Hans.all.json",
                               R"([{"id":"a","translation":"2"},{"id":"b","translation":"3"},
                                           {"id":"b","translation":"4"}])")
          .has_value());
  EXPECT_EQ(TagOfFileName("ja_JA.all.json"), "ja-ja");
  // Nothing is loaded for xx, so Tfunc has to move on to the second tag of the list.
  auto t = bundle.Tfunc("xx, zh_Hans");
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->Tag(), "zh-hans");
  EXPECT_EQ((*t)("a"), "2");
  EXPECT_EQ((*t)("b"), "4");
  EXPECT_FALSE(bundle.Tfunc("de_DE").has_value());
  EXPECT_FALSE(bundle.Tfunc("zh").has_value()) << "only exact tags are held";
}

TEST(BundleTest, MalformedFilesAreRejectedWhole) {
  // The fourth text starts with a good entry and fails on the second, so it shows that entries
  // read before the error are not kept.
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
    // A fresh bundle for each text keeps the final check from seeing an earlier load.
    Bundle bundle;
    auto loaded = bundle.LoadTranslationFile("de_DE.all.json", text);
    ASSERT_FALSE(loaded.has_value());
    EXPECT_TRUE(
        loaded.error().Text().starts_with("failed to load translation file de_DE.all.json: "))
        << loaded.error().Text();
    EXPECT_FALSE(bundle.HasTranslations("de-de"));
  }
}

TEST(BundleTest, EscapesAndExtraMembersReadAlike) {
  // Shapes and escapes of valid files, each read to the same texts whichever
  // reader takes them.
  struct Case {
    const char* text;
    const char* id;
    const char* want;
  };
  // The row whose note is an array makes the scanner decline and goes through the general reader;
  // the others hold only string members and stay with the scanner. The escaped surrogate pair must
  // join into one four-byte character, F0 9F 98 80.
  static const Case kCases[] = {
      {R"([{"id":"a","translation":"x\ny\t\"q\" \\ \/"}])", "a", "x\ny\t\"q\" \\ /"},
      {R"([{"id":"a","translation":"\u00e9\u65e5\ud83d\ude00"}])", "a",
       "\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80"},
      {R"( [ { "translation" : "b" , "id" : "a" , "note" : "x" } ] )", "a", "b"},
      {R"([{"id":"a","translation":"b","note":[1,{"k":null}]}])", "a", "b"},
      {"[{\"id\":\"\xe6\x97\xa5\",\"translation\":\"\xe6\x9c\xac\"}]", "\xe6\x97\xa5",
       "\xe6\x9c\xac"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    Bundle bundle;
    ASSERT_TRUE(bundle.LoadTranslationFile("fr_FR.all.json", c.text).has_value());
    auto t = bundle.Tfunc("fr_FR");
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ((*t)(c.id), c.want);
  }
  // Text that is not UTF-8 reads as every JSON text does: each invalid byte
  // and each lone surrogate escape as U+FFFD.
  for (const char* repaired :
       {"[{\"id\":\"a\",\"translation\":\"\xff\"}]", R"([{"id":"a","translation":"\ud800"}])"}) {
    // The scanner declines both texts, one in its UTF-8 check and one for lack of a second
    // surrogate half, so the repair is the general reader's work.
    SCOPED_TRACE(repaired);
    Bundle bundle;
    ASSERT_TRUE(bundle.LoadTranslationFile("fr_FR.all.json", repaired).has_value());
    EXPECT_EQ((*bundle.Tfunc("fr_FR"))("a"), "\xEF\xBF\xBD");
  }
  // A raw line break inside a string is invalid JSON.
  Bundle bundle;
  // The scanner stops at the line break because it is below 0x20, and the general reader must
  // refuse it as well for the load to fail.
  EXPECT_FALSE(
      bundle
          .LoadTranslationFile("fr_FR.all.json", "[{\"id\":\"a\",\"translation\":\"line\nbreak\"}]")
          .has_value());
}

}  // namespace
}  // namespace sdk::i18n
