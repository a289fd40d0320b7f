// Language tags: parsing locale texts into normalised tags (keeping only
// languages with CLDR plural rules) and the matching tags of a tag.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sdk::i18n {

// Lower case with "_" turned into "-": de_DE gives de-de.
std::string NormalizeTag(std::string_view tag);

// True when CLDR has plural rules for `tag` or for one of its leading parts
// (pt-PT, zh-Hans-CN and de all qualify; xx-YY and C do not).
bool HasPluralRules(std::string_view tag);

// Splits `text` at every ",", ";" and "." (a text without them is taken whole,
// untrimmed), trims each piece, keeps the pieces whose language has plural
// rules, normalises them and drops duplicates. "en_US.UTF-8" gives {en-us};
// "de-DE, fr;q=0.8" gives {de-de, fr}.
std::vector<std::string> ParseLanguageTags(std::string_view text);

// Each leading run of the "-"-separated parts of `tag`, shortest first:
// zh-hans-cn gives {zh, zh-hans, zh-hans-cn}.
std::vector<std::string> MatchingTags(std::string_view tag);

}  // namespace sdk::i18n
