/*
 * Turns locale texts into normalised tags and decides which of them name a usable language.
 * ParseLanguageTags cuts a text into pieces, keeps those HasPluralRules accepts and stores them
 * normalised; MatchingTags then lists the shorter forms of one tag for a lookup. The functions
 * keep no state, and the sorted language table is fixed at compile time.
 */
#include "sdk/i18n/language.h"

#include <algorithm>
#include <iterator>

namespace sdk::i18n {
namespace {

// Every language (and the one regional variant) for which CLDR defines
// cardinal plural rules, in ascending order for binary search.
constexpr std::string_view kPluralLanguages[] = {
    "af",  "ak",  "am",  "ar",  "ars", "as",  "asa", "ast",   "az",  "be",  "bem", "bez",  "bg",
    "bh",  "bm",  "bn",  "bo",  "br",  "brx", "bs",  "ca",    "ce",  "cgg", "chr", "ckb",  "cs",
    "cy",  "da",  "de",  "dsb", "dv",  "dz",  "ee",  "el",    "en",  "eo",  "es",  "et",   "eu",
    "fa",  "ff",  "fi",  "fil", "fo",  "fr",  "fur", "fy",    "ga",  "gd",  "gl",  "gsw",  "gu",
    "guw", "gv",  "ha",  "haw", "he",  "hi",  "hr",  "hsb",   "hu",  "hy",  "id",  "ig",   "ii",
    "in",  "is",  "it",  "iu",  "iw",  "ja",  "jbo", "jgo",   "ji",  "jmc", "jv",  "jw",   "ka",
    "kab", "kaj", "kcg", "kde", "kea", "kk",  "kkj", "kl",    "km",  "kn",  "ko",  "ks",   "ksb",
    "ksh", "ku",  "kw",  "ky",  "lag", "lb",  "lg",  "lkt",   "ln",  "lo",  "lt",  "lv",   "mas",
    "mg",  "mgo", "mk",  "ml",  "mn",  "mo",  "mr",  "ms",    "mt",  "my",  "nah", "naq",  "nb",
    "nd",  "ne",  "nl",  "nn",  "nnh", "no",  "nqo", "nr",    "nso", "ny",  "nyn", "om",   "or",
    "os",  "pa",  "pap", "pl",  "prg", "ps",  "pt",  "pt-pt", "rm",  "ro",  "rof", "root", "ru",
    "rwk", "sah", "saq", "sdh", "se",  "seh", "ses", "sg",    "sh",  "shi", "si",  "sk",   "sl",
    "sma", "smi", "smj", "smn", "sms", "sn",  "so",  "sq",    "sr",  "ss",  "ssy", "st",   "sv",
    "sw",  "syr", "ta",  "te",  "teo", "th",  "ti",  "tig",   "tk",  "tl",  "tn",  "to",   "tr",
    "ts",  "tzm", "ug",  "uk",  "ur",  "uz",  "ve",  "vi",    "vo",  "vun", "wa",  "wae",  "wo",
    "xh",  "xog", "yi",  "yo",  "yue", "zh",  "zu",
};

// The binary search in known gives wrong answers on an unsorted table, so an entry added in the
// wrong place stops the build.
static_assert(std::is_sorted(std::begin(kPluralLanguages), std::end(kPluralLanguages)));

bool known(std::string_view tag) {
  return std::binary_search(std::begin(kPluralLanguages), std::end(kPluralLanguages), tag);
}

std::string_view trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  size_t b = s.find_first_not_of(kSpace);
  // Text of white space alone gives an empty view, which HasPluralRules then rejects.
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(kSpace);
  return s.substr(b, e - b + 1);
}

}  // namespace

std::string NormalizeTag(std::string_view tag) {
  std::string out(tag);
  for (char& c : out) {
    if (c == '_') {
      c = '-';
    } else if (c >= 'A' && c <= 'Z') {
      // Only ASCII letters are changed, independent of the C locale of the process.
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return out;
}

bool HasPluralRules(std::string_view tag) {
  std::string t = NormalizeTag(tag);
  // A view into t, shortened from the right: zh-hant-tw, then zh-hant, then zh, which is in the
  // table. For "-de" the cut leaves nothing, so the loop ends with false.
  std::string_view rest = t;
  while (!rest.empty()) {
    if (known(rest)) return true;
    size_t dash = rest.rfind('-');
    if (dash == std::string_view::npos) break;
    rest = rest.substr(0, dash);
  }
  return false;
}

std::vector<std::string> ParseLanguageTags(std::string_view text) {
  std::vector<std::string> tags;
  auto add = [&](std::string_view piece) {
    if (!HasPluralRules(piece)) return;
    std::string tag = NormalizeTag(piece);
    // Duplicates are compared after normalising, so "de,DE,de" gives a single de. The first
    // occurrence keeps its place, which preserves the order of preference.
    if (std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(std::move(tag));
  };
  if (text.find_first_of(",;.") == std::string_view::npos) {
    add(text);
    return tags;
  }
  size_t start = 0;
  while (true) {
    size_t end = text.find_first_of(",;.", start);
    // A separator at the end leaves start equal to the text's size, which substr still accepts;
    // the empty piece is dropped. For "fr;q=0.8" the pieces q=0 and 8 are dropped too, as neither
    // is a language.
    add(trim(text.substr(start, end == std::string_view::npos ? text.npos : end - start)));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return tags;
}

std::vector<std::string> MatchingTags(std::string_view tag) {
  std::vector<std::string> matches;
  size_t pos = 0;
  while (true) {
    size_t dash = tag.find('-', pos);
    // Each run starts at the beginning of the tag; pos only moves the search past the last hyphen.
    // With no hyphen left, dash is npos and substr takes the whole tag. An empty tag gives one
    // empty match.
    matches.emplace_back(tag.substr(0, dash));
    if (dash == std::string_view::npos) break;
    pos = dash + 1;
  }
  return matches;
}

}  // namespace sdk::i18n
