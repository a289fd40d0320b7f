/*
 * Checks tag parsing, the plural rule test, the leading parts of a tag and normalising, by
 * comparing fixed inputs with the expected results. Parsing is covered by a table whose rows
 * include separators, duplicates, unknown languages and stray blanks.
 */
#include "sdk/i18n/language.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sdk::i18n {
namespace {

using Tags = std::vector<std::string>;

TEST(LanguageTest, ParseKeepsLanguagesWithPluralRules) {
  struct Case {
    const char* text;
    Tags want;
  };
  // In the quality value "q=0.8" the dot separates as well, so neither half may show up as a tag.
  static const Case kCases[] = {
      {"en_US", {"en-us"}},
      {"en_US.UTF-8", {"en-us"}},
      {"de-DE, fr;q=0.8", {"de-de", "fr"}},
      {"zh_Hans", {"zh-hans"}},
      {"zh-Hans-CN", {"zh-hans-cn"}},
      {"ja_JA", {"ja-ja"}},
      {"pt-PT", {"pt-pt"}},
      {"ru-RU", {"ru-ru"}},
      {"xx_YY", {}},
      {"C", {}},
      {"", {}},
      {" de", {}},  // a text without separators is taken whole, untrimmed
      {" de ,", {"de"}},
      {"de,DE,de", {"de"}},
      {"fr_FR,de_DE,xx,fr_FR", {"fr-fr", "de-de"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseLanguageTags(c.text), c.want);
  }
}

TEST(LanguageTest, PluralRulesAndMatchingTags) {
  EXPECT_TRUE(HasPluralRules("zh-Hant-TW"));
  EXPECT_TRUE(HasPluralRules("ko"));
  EXPECT_FALSE(HasPluralRules("posix"));
  // A leading hyphen leaves no language part to find, although de itself is known.
  EXPECT_FALSE(HasPluralRules("-de"));
  EXPECT_EQ(MatchingTags("zh-hans-cn"), (Tags{"zh", "zh-hans", "zh-hans-cn"}));
  EXPECT_EQ(MatchingTags("de"), (Tags{"de"}));
  EXPECT_EQ(NormalizeTag("zh_Hans_CN"), "zh-hans-cn");
}

}  // namespace
}  // namespace sdk::i18n
