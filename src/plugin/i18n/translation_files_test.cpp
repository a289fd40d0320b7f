// Checks the shipped translation files against each other and against the
// code: every T("...") literal in src/ must be an id of the right English file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "plugin/i18n/i18n.h"
#include "sdk/i18n/i18n.h"
#include "sdk/json/quote.h"
#include "sdk/json/value.h"
#include "tests/support/temp_home.h"

namespace {

namespace fs = std::filesystem;

// The root of the source tree, or an empty path when the variable is unset. Every test that reads
// the tree asserts on this first; otherwise the paths would silently become relative to the
// working directory.
fs::path sourceDir() {
  const char* dir = std::getenv("OFFER_SOURCE_DIR");
  return dir ? fs::path(dir) : fs::path();
}

struct FileSet {
  const char* folder;  // under resources/i18n
  // The locales that may occur in the folder, spelled as in the file names.
  std::vector<std::string> names;
  // Put before a file's name, this gives the name the file is embedded under, such as
  // "plugin/i18n/resources/de_DE.all.json".
  const char* asset_prefix;
};

// The order matters: EveryFileIsEmbeddedAndReadsBack pairs these sets by index with its list of
// asset stores. The locale lists differ in one name, Japanese being ja_JA for the plug-in and
// ja_JP for the SDK.
const FileSet kSets[] = {
    {"plugin",
     {"de_DE", "en_US", "es_ES", "fr_FR", "it_IT", "ja_JA", "ko_KR", "pt_BR", "zh_Hans", "zh_Hant"},
     "plugin/i18n/resources/"},
    {"sdk",
     {"de_DE", "en_US", "es_ES", "fr_FR", "it_IT", "ja_JP", "ko_KR", "pt_BR", "zh_Hans", "zh_Hant"},
     "i18n/resources/"},
};

using Entries = std::map<std::string, std::string>;

// Reads a translation file, checking its shape; failures are reported.
Entries readEntries(const fs::path& path) {
  // Failures are recorded without ending the test, so callers get whatever could be read, which is
  // an empty map when the file is not a JSON array at all.
  Entries entries;
  auto parsed = sdk::json::Parse(testsupport::ReadFile(path));
  if (!parsed) {
    ADD_FAILURE() << path << " is not valid JSON: " << parsed.error().Text();
    return entries;
  }
  const sdk::json::Value& doc = *parsed;
  if (!doc.IsArray()) {
    ADD_FAILURE() << path << " is not a JSON array";
    return entries;
  }
  for (const auto& entry : doc.AsArray()) {
    // IsObject has to come first, since the later conditions use the entry as an object. The size
    // of 2 rules out extra keys beside id and translation.
    bool shaped = entry.IsObject() && entry.AsObject().size() == 2 && entry["id"].IsString() &&
                  entry["translation"].IsString();
    if (!shaped) {
      ADD_FAILURE() << path << ": malformed entry "
                    << sdk::json::Encode(entry, false).value_or("?");
      continue;
    }
    auto id = entry["id"].AsString();
    // On a duplicate id emplace keeps the first translation and returns its position, so the check
    // for an empty text below looks at the entry that was kept.
    auto [it, fresh] = entries.emplace(id, entry["translation"].AsString());
    EXPECT_TRUE(fresh) << path << ": duplicate id " << sdk::json::Quote(id);
    EXPECT_FALSE(it->second.empty()) << path << ": empty translation of " << sdk::json::Quote(id);
  }
  return entries;
}

// Collects the placeholders of a text as a multiset, so that comparing two texts ignores order,
// which translations may change, but not number: a text that uses {{.Name}} once where the id has
// it twice is reported.
std::multiset<std::string> placeholders(const std::string& text) {
  static const std::regex kPlaceholder(R"(\{\{\.[A-Za-z0-9_]+\}\})");
  std::multiset<std::string> out;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kPlaceholder);
       it != std::sregex_iterator(); ++it) {
    out.insert(it->str());
  }
  return out;
}

// Counts occurrences that do not overlap: after a hit the search goes on behind it, so "{{{" holds
// "{{" once. `what` must not be empty, or the search would never move forward.
size_t countOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t i = text.find(what); i != std::string::npos; i = text.find(what, i + what.size())) {
    ++n;
  }
  return n;
}

TEST(TranslationFilesTest, EveryFileMatchesItsEnglishFile) {
  ASSERT_FALSE(sourceDir().empty()) << "OFFER_SOURCE_DIR is not set";
  for (const auto& set : kSets) {
    SCOPED_TRACE(set.folder);
    fs::path folder = sourceDir() / "resources" / "i18n" / set.folder;
    Entries english = readEntries(folder / "en_US.all.json");
    // Fatal, because every later comparison uses these ids as the reference; with none of them,
    // the loop over english would check nothing.
    ASSERT_FALSE(english.empty());
    for (const auto& [id, text] : english) {
      EXPECT_EQ(text, id) << "the English file maps every id to itself";
    }
    // The English file is visited too and passes through the same checks as the translations.
    for (const auto& file : fs::directory_iterator(folder)) {
      std::string name = file.path().filename().string();
      SCOPED_TRACE(name);
      // Must be fatal: the next line subtracts the length of the suffix, which would wrap around
      // for a shorter name. "de_DE.all.json" has 14 characters, less 9 for the suffix, and leaves
      // "de_DE".
      ASSERT_TRUE(name.ends_with(".all.json"));
      std::string locale = name.substr(0, name.size() - std::string(".all.json").size());
      EXPECT_NE(std::find(set.names.begin(), set.names.end(), locale), set.names.end())
          << "not a locale of this set";
      Entries entries = readEntries(file.path());
      for (const auto& [id, text] : english) {
        auto it = entries.find(id);
        if (it == entries.end()) {
          ADD_FAILURE() << "missing id " << sdk::json::Quote(id);
          continue;
        }
        EXPECT_EQ(placeholders(it->second), placeholders(id))
            << "placeholders of " << sdk::json::Quote(id) << " in " << sdk::json::Quote(it->second);
        // Every "{{" opens one of the placeholders: nothing else is a template.
        EXPECT_EQ(countOf(it->second, "{{"), placeholders(it->second).size())
            << sdk::json::Quote(it->second);
      }
      // The opposite direction of the loop above. Together they require each file to have exactly
      // the ids of the English one, so a text removed from English must be removed from every
      // translation as well.
      for (const auto& [id, text] : entries) {
        EXPECT_TRUE(english.contains(id)) << "id not in English: " << sdk::json::Quote(id);
      }
    }
  }
}

TEST(TranslationFilesTest, EveryFileIsEmbeddedAndReadsBack) {
  ASSERT_FALSE(sourceDir().empty()) << "OFFER_SOURCE_DIR is not set";
  // In the same order as kSets: plug-in first, then SDK.
  const sdk::i18n::AssetStore* stores[] = {&plugin::i18n::Assets(), &sdk::i18n::Assets()};
  for (size_t i = 0; i < std::size(kSets); ++i) {
    const auto& set = kSets[i];
    fs::path folder = sourceDir() / "resources" / "i18n" / set.folder;
    std::set<std::string> on_disk;
    for (const auto& file : fs::directory_iterator(folder)) {
      std::string asset = set.asset_prefix + file.path().filename().string();
      on_disk.insert(asset);
      auto bytes = stores[i]->Asset(asset);
      ASSERT_TRUE(bytes.has_value()) << bytes.error().Text();
      // Compares the bytes, so a program built before the last edit of a translation file fails
      // here.
      EXPECT_EQ(*bytes, testsupport::ReadFile(file.path())) << asset;
    }
    auto names = stores[i]->AssetNames();
    // The loop has shown that each file on disk is embedded; equality of the sets also finds
    // assets whose file has since been deleted or renamed.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), on_disk);
  }
}

// ---- T("...") literals in the code ----

struct Call {
  std::string file;
  // The text as T receives it at run time, with escapes resolved and adjacent literals joined, so
  // that it can be looked up directly among the ids.
  std::string id;
  bool sdk;  // the SDK's T (else the plug-in's)
};

// The cast is needed because isalnum is undefined for negative values, which the bytes of
// non-ASCII text have where char is signed.
bool identChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Skips white space and comments from `i`.
size_t skipSpace(const std::string& s, size_t i) {
  // Loops because white space and comments can alternate. The result is the first position that is
  // neither, or the end of the text when a comment runs up to it.
  while (i < s.size()) {
    if (std::isspace(static_cast<unsigned char>(s[i]))) {
      ++i;
    } else if (s.compare(i, 2, "//") == 0) {
      // Stops on the line feed itself, which the next pass skips as white space.
      i = s.find('\n', i);
      if (i == std::string::npos) return s.size();
    } else if (s.compare(i, 2, "/*") == 0) {
      i = s.find("*/", i + 2);
      if (i == std::string::npos) return s.size();
      i += 2;
    } else {
      break;
    }
  }
  return i;
}

// Reads the string literal at `i` (an optional u8/u/U/L prefix, plain or raw)
// into `out` with its escapes resolved; returns the position after it, or
// npos when there is no string literal at `i`.
size_t readLiteral(const std::string& s, size_t i, std::string& out) {
  size_t p = i;
  for (const char* prefix : {"u8", "u", "U", "L"}) {
    size_t n = std::char_traits<char>::length(prefix);
    // A prefix counts only when a quote or a raw string's R follows at once; the u of a name such
    // as ui is therefore not taken for one.
    if (s.compare(p, n, prefix) == 0 && p + n < s.size() && (s[p + n] == '"' || s[p + n] == 'R')) {
      p += n;
      break;
    }
  }
  if (p < s.size() && s[p] == 'R' && p + 1 < s.size() && s[p + 1] == '"') {
    size_t open = s.find('(', p + 2);
    if (open == std::string::npos) return std::string::npos;
    // A raw string ends only at its own delimiter: after R"code( that is )code", so quotes and
    // parentheses inside do not end it early.
    std::string close = ")" + s.substr(p + 2, open - p - 2) + "\"";
    size_t end = s.find(close, open + 1);
    if (end == std::string::npos) return std::string::npos;
    // Copied as it stands, since a backslash means nothing special in a raw string. It is
    // appended, not assigned, which lets scan join adjacent literals by passing the same string
    // again.
    out += s.substr(open + 1, end - open - 1);
    return end + close.size();
  }
  if (p >= s.size() || s[p] != '"') return std::string::npos;
  ++p;
  while (p < s.size() && s[p] != '"') {
    char c = s[p++];
    if (c != '\\') {
      out += c;
      continue;
    }
    char e = s[p++];
    switch (e) {
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case 'a':
        out += '\a';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'v':
        out += '\v';
        break;
      case 'x': {
        int v = 0;
        // A hexadecimal escape takes as many digits as follow, with no upper limit: \x41 gives 4 *
        // 16 + 1 = 65, the letter A.
        while (p < s.size() && std::isxdigit(static_cast<unsigned char>(s[p]))) {
          v = v * 16 + std::stoi(std::string(1, s[p++]), nullptr, 16);
        }
        out += static_cast<char>(v);
        break;
      }
      default:
        // An octal escape has at most three digits, this one and up to two more: \101 goes 1, 8,
        // 65 and gives the letter A. \0 is handled here too.
        if (e >= '0' && e <= '7') {
          int v = e - '0';
          for (int k = 0; k < 2 && p < s.size() && s[p] >= '0' && s[p] <= '7'; ++k) {
            v = v * 8 + (s[p++] - '0');
          }
          out += static_cast<char>(v);
        } else {
          out += e;  // \\ \" \' \?
        }
    }
  }
  // One past the closing quote, where the caller looks for a comma, a parenthesis or another
  // literal.
  return p + 1;
}

// Finds every call T(<literal>...) whose first argument is made only of
// string literals. `plugin_code` tells which T an unqualified call means.
void scan(const std::string& file, const std::string& s, bool plugin_code,
          std::vector<Call>& calls) {
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    // Comments are skipped before anything else is looked at, so an apostrophe or a T(...) in one
    // has no effect.
    if (s.compare(i, 2, "//") == 0 || s.compare(i, 2, "/*") == 0) {
      i = skipSpace(s, i);
      continue;
    }
    if (c == '\'') {  // character literal
      // The search for the closing quote starts behind the character, which is two characters long
      // when escaped; otherwise the middle quote of '\'' would be taken for the end. A '"' skipped
      // this way does not open a string.
      i = s.find('\'', i + (s.compare(i + 1, 1, "\\") == 0 ? 3 : 2)) + 1;
      continue;
    }
    // The longest prefix, u8R, puts the quote at i + 3, hence the limit of i + 4. The character
    // before must not belong to a name, or the last letter of an identifier could pass for a
    // prefix.
    if (c == '"' || ((c == 'R' || c == 'u' || c == 'U' || c == 'L') &&
                     (i == 0 || !identChar(s[i - 1])) && s.find('"', i) < i + 4)) {
      std::string ignored;
      size_t after = readLiteral(s, i, ignored);
      if (after != std::string::npos) {
        // Jumps over the whole literal, so a T(...) written inside a string is not counted as a
        // call.
        i = after;
        continue;
      }
    }
    // T has to stand alone as a name: NotT fails on the character before it and TEST on the one
    // after.
    bool is_t =
        c == 'T' && (i == 0 || !identChar(s[i - 1])) && (i + 1 >= s.size() || !identChar(s[i + 1]));
    if (!is_t) {
      ++i;
      continue;
    }
    // Which T: a qualification names it, otherwise the code's own layer.
    std::string before = s.substr(i >= 20 ? i - 20 : 0, i >= 20 ? 20 : i);
    // The default for an unqualified call; a qualification directly before the T overrides it
    // below. The 20 characters looked at are enough for the longer one, plugin::i18n::, which has
    // 14.
    bool sdk = !plugin_code;
    if (before.ends_with("sdk::i18n::")) sdk = true;
    if (before.ends_with("plugin::i18n::")) sdk = false;
    size_t p = skipSpace(s, i + 1);
    // Moves only past the T, not past the call, so that a further T call among the arguments is
    // found as well.
    ++i;
    if (p >= s.size() || s[p] != '(') continue;
    p = skipSpace(s, p + 1);
    std::string id;
    size_t after = readLiteral(s, p, id);
    // A variable as the argument, a declaration of T or a template parameter named T ends here, as
    // no literal follows.
    if (after == std::string::npos) continue;
    for (p = skipSpace(s, after); (after = readLiteral(s, p, id)) != std::string::npos;) {
      p = skipSpace(s, after);  // adjacent literals concatenate
    }
    // Only a comma or a closing parenthesis shows that the literals are the whole argument. In
    // T("prefix " + suffix) a plus follows; the id is known only at run time and the call is left
    // out.
    if (p < s.size() && (s[p] == ',' || s[p] == ')')) calls.push_back({file, id, sdk});
  }
}

std::set<std::string> englishIds(const char* folder) {
  std::set<std::string> ids;
  for (const auto& [id, text] :
       readEntries(sourceDir() / "resources" / "i18n" / folder / "en_US.all.json")) {
    ids.insert(id);
  }
  return ids;
}

// Tries the scanner on a small sample, since a scanner that overlooked calls would let the test of
// the real sources pass without checking them.
TEST(TranslationFilesTest, ScannerReadsLiteralsLikeTheCompiler) {
  std::string code = R"code(
    // T("in a comment") is no call
    auto a = T("plain \"quoted\"\n", {{"X", 1}});
    auto b = sdk::i18n::T("two " /* gap */ "parts\x41\101");
    auto c = plugin::i18n::T(R"(raw\n)");
    auto d = T("prefix " + suffix);
    auto e = NotT("no");
    auto f = T(variable);
    char g = '"'; auto h = "T(\"inside a string\")";
  )code";
  std::vector<Call> calls;
  scan("x.cpp", code, true, calls);
  // Only a, b and c count. The comment, the concatenation with a variable, NotT, the variable and
  // the T inside a string must all be left out.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].id, "plain \"quoted\"\n");
  EXPECT_FALSE(calls[0].sdk);
  EXPECT_EQ(calls[1].id, "two partsAA");
  EXPECT_TRUE(calls[1].sdk);
  EXPECT_EQ(calls[2].id, "raw\\n");
  EXPECT_FALSE(calls[2].sdk);
}

TEST(TranslationFilesTest, EveryLiteralPassedToTIsAnId) {
  ASSERT_FALSE(sourceDir().empty()) << "OFFER_SOURCE_DIR is not set";
  std::vector<Call> calls;
  fs::path src = sourceDir() / "src";
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    std::string name = entry.path().filename().string();
    bool code = name.ends_with(".cpp") || name.ends_with(".h");
    // Tests are left out because they pass T made-up ids on purpose, as the samples in this file
    // do.
    if (!entry.is_regular_file() || !code || name.ends_with("_test.cpp")) continue;
    // The generic form has forward slashes on every platform, which the "plugin/" comparison in
    // the next line relies on to tell the layers apart.
    std::string rel = fs::relative(entry.path(), src).generic_string();
    scan(rel, testsupport::ReadFile(entry.path()), rel.starts_with("plugin/"), calls);
  }
  // Without this, a wrong directory or a scanner that finds nothing would count as success.
  EXPECT_FALSE(calls.empty()) << "no T(\"...\") call found under " << src;
  std::set<std::string> plugin_ids = englishIds("plugin");
  std::set<std::string> sdk_ids = englishIds("sdk");
  for (const auto& call : calls) {
    const auto& ids = call.sdk ? sdk_ids : plugin_ids;
    EXPECT_TRUE(ids.contains(call.id))
        << call.file << ": " << (call.sdk ? "SDK" : "plug-in") << " T called with "
        << sdk::json::Quote(call.id) << ", which is no id of its English file";
  }
}

// ---- printed texts that bypass T ----

struct Untranslated {
  std::string file;
  // Only the first literal of the argument, up to its closing quote; unlike scan, scanPrinted does
  // not join adjacent literals.
  std::string text;
};

// Finds every call Say, Warn, Failed, Fail or Error whose first argument
// starts with a string literal holding a letter (optionally through
// std::string(...)): a text the user sees that no T translated.
void scanPrinted(const std::string& file, const std::string& s, std::vector<Untranslated>& found) {
  // The word boundary lets sdk::Fail( match but not a longer name such as IsError(. White space
  // after the parenthesis belongs to the match, so its end is exactly where a literal would have
  // to start.
  static const std::regex kCall(R"(\b(Say|Warn|Failed|Fail|Error)\s*\(\s*(std::string\s*\(\s*)?)");
  for (auto it = std::sregex_iterator(s.begin(), s.end(), kCall); it != std::sregex_iterator();
       ++it) {
    const size_t at = static_cast<size_t>(it->position(0) + it->length(0));
    // Inside a comment: not code.
    const size_t line_start = s.rfind('\n', static_cast<size_t>(it->position(0)));
    const std::string line_head =
        s.substr(line_start == std::string::npos ? 0 : line_start + 1,
                 static_cast<size_t>(it->position(0)) -
                     (line_start == std::string::npos ? 0 : line_start + 1));
    if (line_head.find("//") != std::string::npos) continue;
    std::string text;
    // An argument starting with T(...) or a variable is no literal and is passed over. A literal
    // further inside can still be found, because the search resumes behind this match: in
    // Fail(Error("x")) the second hit is Error.
    if (readLiteral(s, at, text) == std::string::npos) continue;
    // Texts without a letter, such as a lone line feed or punctuation, have nothing to translate.
    if (std::any_of(text.begin(), text.end(),
                    [](char c) { return std::isalpha(static_cast<unsigned char>(c)); })) {
      found.push_back({file, text});
    }
  }
}

TEST(TranslationFilesTest, PrintedTextScannerFindsLiteralsOutsideT) {
  std::vector<Untranslated> found;
  scanPrinted("x.cpp", R"code(
    ui().Say(T("translated"));
    ui().Say("\n" + T("only a line feed"));
    return sdk::Fail("not translated");
    return sdk::Fail(std::string("built ") + "up");
    // return sdk::Fail("in a comment");
    ui().Warn(variable);
  )code",
              found);
  // The two Fail calls outside the comment. The line feed before T has no letter, and of the
  // concatenation only the part up to its first closing quote is reported.
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].text, "not translated");
  EXPECT_EQ(found[1].text, "built ");
}

// Every text the plug-in's commands and services print goes through T,
// except the few that stay in English in every language on purpose.
TEST(TranslationFilesTest, PrintedTextsGoThroughT) {
  ASSERT_FALSE(sourceDir().empty()) << "OFFER_SOURCE_DIR is not set";
  // Compared exactly with the first literal of a call, including trailing spaces and line feeds.
  // Rewording one of these messages in the code, or splitting its literal differently, means
  // changing it here too.
  const std::set<std::string> kEnglishOnPurpose = {
      // The platform's own words for an expired login, as every CLI of the
      // platform prints them.
      "Login expired. Use 'cv login' to relogin and try again.\n",
      // reload-from-cf's usage errors, reported as failures in these words.
      "Invalid usage",
      "Incorrect usage. Must specify entry ID",
      // A URL parser's failure: the address and the parser's reason.
      "Error parsing URL: ",
      // Guards of answers that cannot come from a working platform.
      "The catalog entry has no ID.",
      "Invalid service broker JSON: the description is not a JSON object",
  };
  std::vector<Untranslated> found;
  fs::path src = sourceDir() / "src" / "plugin";
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    std::string name = entry.path().filename().string();
    bool code = name.ends_with(".cpp") || name.ends_with(".h");
    if (!entry.is_regular_file() || !code || name.ends_with("_test.cpp")) continue;
    scanPrinted(fs::relative(entry.path(), src).generic_string(),
                testsupport::ReadFile(entry.path()), found);
  }
  for (const auto& text : found) {
    EXPECT_TRUE(kEnglishOnPurpose.contains(text.text))
        << text.file << " prints " << sdk::json::Quote(text.text) << " without T";
  }
}

// One term per concept in each file: words that once slipped in beside the
// file's own term must not come back.
TEST(TranslationFilesTest, EachFileKeepsItsTerms) {
  ASSERT_FALSE(sourceDir().empty()) << "OFFER_SOURCE_DIR is not set";
  struct Slip {
    const char* file;  // under resources/i18n
    const char* word;
    const char* term;  // what the file says instead
  };
  const Slip slips[] = {
      {"plugin/es_ES.all.json", "señal", "token"},
      {"plugin/es_ES.all.json", "mandato", "comando"},
      {"sdk/es_ES.all.json", "mandato", "comando"},
      {"plugin/zh_Hans.all.json", "续订", "刷新"},
      {"plugin/zh_Hans.all.json", "：", ":"},
      {"plugin/zh_Hant.all.json", "記號", "權杖"},
      {"plugin/pt_BR.all.json", "terminal", "endpoint"},
      // After a colon a pronoun for a thing is "sie": "Sie" reads as the
      // polite "you".
      {"plugin/de_DE.all.json", ": Sie ", ": sie "},
  };
  // Looks only at the translations, not the ids. The search is for a plain substring and respects
  // case, so a listed word is also found inside a longer one; the entry for "Sie" therefore
  // includes the colon and the spaces around it.
  for (const auto& slip : slips) {
    for (const auto& [id, text] : readEntries(sourceDir() / "resources" / "i18n" / slip.file)) {
      EXPECT_EQ(text.find(slip.word), std::string::npos)
          << slip.file << ": " << sdk::json::Quote(text) << " says " << slip.word << ", not "
          << slip.term;
    }
  }
}

}  // namespace
