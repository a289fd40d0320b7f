/*
 * Tests the choice of a translation file, the process-wide T with SetLocale, and the errors for
 * damaged data. Tests of T use the embedded files and the shared state, which the fixture resets
 * after each test. The others pass their own list of names, or their own bundle and store, to
 * ChooseAsset and Tfunc, so they do not depend on the active locale.
 */
#include "sdk/i18n/i18n.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace sdk::i18n {
namespace {

std::string assetOf(std::string_view locale) {
  return "i18n/resources/" + std::string(locale) + ".all.json";
}

class SdkI18nTest : public ::testing::Test {
 protected:
  // T's state outlives a single test, so a locale left active here would change the texts seen by
  // the next one.
  void TearDown() override { ResetForTesting(); }
};

TEST_F(SdkI18nTest, ChooseAssetFollowsTheHostLocale) {
  std::vector<std::string> all;
  for (const char* l : {"de_DE", "en_US", "es_ES", "fr_FR", "it_IT", "ja_JP", "ko_KR", "pt_BR",
                        "zh_Hans", "zh_Hant"}) {
    all.push_back(assetOf(l));
  }
  struct Case {
    std::vector<std::string> locales;
    const char* want;  // "" for the English default
  };
  // Rows worth noting: zh takes zh_Hans because zh-hans sorts before zh-hant; ja_JA finds ja_JP
  // through the shorter tag ja; en_US before de_DE ends the search at the default; ru_RU is a
  // valid language without a file, so ko gets its turn.
  static const Case kCases[] = {
      {{"zh_TW"}, "zh_Hant"},   {{"zh-HK"}, "zh_Hant"},   {{"zh_CN"}, "zh_Hans"},
      {{"zh_SG"}, "zh_Hans"},   {{"zh_Hant"}, "zh_Hant"}, {{"zh"}, "zh_Hans"},
      {{"de"}, "de_DE"},        {{"de_AT"}, "de_DE"},     {{"fr_FR"}, "fr_FR"},
      {{"ja_JA"}, "ja_JP"},     {{"pt_PT"}, "pt_BR"},     {{"en_GB"}, "en_US"},
      {{"xx_YY"}, ""},          {{"en_US"}, ""},          {{""}, ""},
      {{"", "it_IT"}, "it_IT"}, {{"en_US", "de_DE"}, ""}, {{"ru_RU", "ko"}, "ko_KR"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.locales));
    // An empty want stays empty and is not expanded into a path.
    std::string want = *c.want ? assetOf(c.want) : "";
    EXPECT_EQ(ChooseAsset(c.locales, all), want);
  }
  // With only some files shipped, zh_TW finds no Chinese file of its script.
  std::vector<std::string> few = {assetOf("en_US"), assetOf("de_DE"), assetOf("zh_Hans")};
  // zh-tw is read as zh-hant, which has no file here; the shorter tag zh then matches zh-hans.
  EXPECT_EQ(ChooseAsset(std::vector<std::string>{"zh_TW"}, few), assetOf("zh_Hans"));
  EXPECT_EQ(ChooseAsset(std::vector<std::string>{"fr_FR"}, few), "");
}

TEST_F(SdkI18nTest, EnglishUntilSetLocale) {
  EXPECT_EQ(T("Please enter a number between 1 to {{.Count}}.", {{"Count", 3}}),
            "Please enter a number between 1 to 3.");
  EXPECT_EQ(ActiveAsset(), std::string(kEnglishAsset));
  // An unknown id comes back with its placeholder in place, even though a value for it is given.
  EXPECT_EQ(T("Unknown {{.X}}", {{"X", "1"}}), "Unknown {{.X}}");
}

TEST_F(SdkI18nTest, SetLocaleSwitchesTheShippedFiles) {
  struct Case {
    const char* locale;
    const char* want;
  };
  static const Case kCases[] = {
      {"de", "de_DE"},    {"de_DE", "de_DE"}, {"zh_TW", "zh_Hant"},
      {"fr_FR", "fr_FR"}, {"ja_JP", "ja_JP"}, {"xx_YY", "en_US"},
      {"en_US", "en_US"}, {"", "en_US"},      {"de-AT", "de_DE"},
  };
  auto names = AssetNames();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.locale);
    SetLocale(c.locale);
    // The expected name is worked out from the embedded list, so this check holds whichever files
    // are embedded. The fixed name in the table is compared only when that file is present.
    std::string want = ChooseAsset(std::vector<std::string>{c.locale}, names);
    EXPECT_EQ(ActiveAsset(), want.empty() ? std::string(kEnglishAsset) : want);
    if (Assets().Find(assetOf(c.want)) != nullptr) {
      EXPECT_EQ(ActiveAsset(), assetOf(c.want));
    }
  }
  // Unlike the loop, these checks need the German file to be embedded.
  SetLocale("de_DE");
  EXPECT_EQ(T("FAILED"), "FEHLGESCHLAGEN");
  EXPECT_EQ(T("Please enter a number between 1 to {{.Count}}.", {{"Count", 7}}),
            "Geben Sie eine Zahl zwischen 1 und 7 ein.");
  SetLocale("en_US");
  EXPECT_EQ(T("FAILED"), "FAILED");
}

TEST_F(SdkI18nTest, DamagedEmbeddedDataIsReported) {
  const unsigned char junk[] = {0x1f, 0x8b, 0x08, 0x00, 0x01};
  // "[{" compressed: a good gzip stream holding a broken translation file.
  std::vector<unsigned char> broken(compressBound(2) + 32);
  {
    z_stream zs{};
    // Adding 16 to the window bits makes zlib write a gzip wrapper instead of its own.
    deflateInit2(&zs, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>("[{"));
    zs.avail_in = 2;
    zs.next_out = broken.data();
    zs.avail_out = static_cast<uInt>(broken.size());
    ASSERT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    // Cut to the bytes really written, so no zero padding follows the stream.
    broken.resize(zs.total_out);
    deflateEnd(&zs);
  }
  const EmbeddedAsset assets[] = {
      {"i18n/resources/en_US.all.json", junk, {"i18n/resources/en_US.all.json", 9, 0755, 0}},
      {"i18n/resources/de_DE.all.json", broken, {"i18n/resources/de_DE.all.json", 2, 0755, 0}},
  };
  AssetStore store(assets);
  Bundle bundle;
  // xx_YY matches no file and falls back to English, whose data fails while being read.
  auto en = Tfunc(std::vector<std::string>{"xx_YY"}, store, bundle);
  ASSERT_FALSE(en.has_value());
  EXPECT_TRUE(
      en.error().Text().starts_with("Could not load asset 'i18n/resources/en_US.all.json': Asset "
                                    "i18n/resources/en_US.all.json can't read by error: Read "
                                    "\"i18n/resources/en_US.all.json\": "))
      << en.error().Text();
  // The German data can be unpacked, so the failure comes one step later, from parsing, and has
  // the other message.
  auto de = Tfunc(std::vector<std::string>{"de"}, store, bundle);
  ASSERT_FALSE(de.has_value());
  EXPECT_TRUE(de.error().Text().starts_with(
      "Could not load translations 'i18n/resources/de_DE.all.json': "))
      << de.error().Text();
}

TEST_F(SdkI18nTest, TfuncLoadsEachFileOnce) {
  Bundle bundle;
  auto de = Tfunc(std::vector<std::string>{"de"}, Assets(), bundle);
  ASSERT_TRUE(de.has_value()) << de.error().Text();
  EXPECT_EQ((*de)("OK"), "OK");
  EXPECT_EQ((*de)("FAILED"), "FEHLGESCHLAGEN");
  // The bundle is asked with the normalised tag, not with the de_DE of the file name.
  EXPECT_TRUE(bundle.HasTranslations("de-de"));
  EXPECT_FALSE(bundle.HasTranslations("en-us")) << "English is read only when it is used";
}

}  // namespace
}  // namespace sdk::i18n
