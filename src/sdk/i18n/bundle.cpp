/*
 * Loads translation files into one table per language tag and hands out functions that look ids up
 * in a table. LoadTranslationFile first tries SimpleScanner and, when that declines, readEntries,
 * which has the last word and supplies the error text. Both collect entries in a separate list, so
 * the bundle is touched only after the whole file has been read. Tfunc shares the tag's table with
 * the TranslateFunc it returns, so a later load under the same tag shows through functions already
 * handed out.
 */
#include "sdk/i18n/bundle.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "sdk/common/utf8.h"
#include "sdk/i18n/language.h"
#include "sdk/json/value.h"

namespace sdk::i18n {

std::string TranslateFunc::operator()(std::string_view id, const Values& values) const {
  if (translations_ == nullptr) return std::string(id);
  // The map compares with std::less<>, so the view is looked up without building a string.
  auto it = translations_->find(id);
  if (it == translations_->end() || it->second.empty()) return std::string(id);
  const std::string& text = it->second;
  if (text.find("{{") == std::string::npos) return text;
  return Fill(text, values);
}

// Without a "." find returns npos and the whole name is used. A directory part is not cut off
// here, so callers should pass the bare file name: ja_JA.all.json gives ja_JA, which NormalizeTag
// turns into ja-ja.
std::string TagOfFileName(std::string_view file_name) {
  return NormalizeTag(file_name.substr(0, file_name.find('.')));
}

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// The general reader for translation files of any layout the scanner below
// does not take: an array of objects whose "id" and "translation" members are
// strings, other members skipped. Errors name the entry.
sdk::Result<Entries> readEntries(std::string_view bytes) {
  auto document = json::Parse(bytes);
  if (!document) return sdk::Fail(document.error());
  if (!document->IsArray()) return sdk::Fail("not a JSON array");
  Entries entries;
  for (const json::Value& element : document->AsArray()) {
    // Each entry read so far added one element, so entries.size() is the zero-based index of the
    // current one.
    auto fail = [&](std::string why) {
      return sdk::Fail(why + " (entry " + std::to_string(entries.size()) + ")");
    };
    if (!element.IsObject()) return fail("entry is not an object");
    const json::Value* id = element.AsObject().Find("id");
    if (id == nullptr || !id->IsString()) return fail("missing string \"id\"");
    const json::Value* translation = element.AsObject().Find("translation");
    if (translation == nullptr || !translation->IsString()) {
      return fail("missing string \"translation\"");
    }
    entries.emplace_back(id->AsString(), translation->AsString());
  }
  return entries;
}

// The shipped files are plain arrays of objects with string members only, and
// they are read at every start-up: this scanner reads exactly that shape
// without the general parser's per-character overhead. Anything else (other
// value kinds, invalid text, missing members) returns nullopt, and the
// general reader decides, with its error messages.
class SimpleScanner {
 public:
  // Keeps a view of the text, which must outlive the scanner. The position only moves forward, so
  // an object is good for one Scan.
  explicit SimpleScanner(std::string_view text) : s_(text) {}

  std::optional<std::vector<std::pair<std::string, std::string>>> Scan() {
    std::vector<std::pair<std::string, std::string>> entries;
    skipSpace();
    if (!take('[')) return std::nullopt;
    skipSpace();
    if (!take(']')) {
      // A comma commits to another entry, so a trailing comma as in [{...},] fails at the missing
      // "{".
      do {
        skipSpace();
        if (!entry(entries)) return std::nullopt;
        skipSpace();
      } while (take(','));
      if (!take(']')) return std::nullopt;
    }
    skipSpace();
    if (i_ != s_.size()) return std::nullopt;
    return entries;
  }

 private:
  bool entry(std::vector<std::pair<std::string, std::string>>& entries) {
    if (!take('{')) return false;
    std::string id, translation, key, value;
    // Presence is tracked apart from the text because an empty translation is valid here. When a
    // member is repeated, the last one wins.
    bool has_id = false, has_translation = false;
    skipSpace();
    if (!take('}')) {
      do {
        skipSpace();
        if (!string(key)) return false;
        skipSpace();
        if (!take(':')) return false;
        skipSpace();
        if (!string(value)) return false;
        if (key == "id") {
          id = std::move(value);
          has_id = true;
        } else if (key == "translation") {
          translation = std::move(value);
          has_translation = true;
        }
        skipSpace();
      } while (take(','));
      if (!take('}')) return false;
    }
    if (!has_id || !has_translation) return false;
    entries.emplace_back(std::move(id), std::move(translation));
    return true;
  }

  bool string(std::string& out) {
    // The caller reuses its strings from member to member, and value may have been moved from, so
    // old content must go first.
    out.clear();
    if (!take('"')) return false;
    while (i_ < s_.size()) {
      size_t run = i_;
      while (i_ < s_.size() && s_[i_] != '"' && s_[i_] != '\\' &&
             static_cast<unsigned char>(s_[i_]) >= 0x20) {
        ++i_;
      }
      out.append(s_.substr(run, i_ - run));
      if (i_ >= s_.size()) return false;
      char c = s_[i_++];
      // The check runs on the decoded text. Bytes that are not UTF-8 make the scanner decline, not
      // the load fail: the general reader then decides.
      if (c == '"') return validUTF8(out);
      if (c != '\\' || i_ >= s_.size()) return false;  // a raw control character
      char e = s_[i_++];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          uint32_t cp;
          if (!hex4(cp)) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            uint32_t low;
            if (!take('\\') || !take('u') || !hex4(low) || low < 0xDC00 || low > 0xDFFF) {
              return false;
            }
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return false;
          }
          appendUTF8(out, cp);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }

  bool hex4(uint32_t& cp) {
    // Checking for four characters up front lets the loop read without further bounds checks.
    if (i_ + 4 > s_.size()) return false;
    cp = 0;
    for (int k = 0; k < 4; ++k) {
      char h = s_[i_++];
      cp <<= 4;
      if (h >= '0' && h <= '9') {
        cp |= static_cast<uint32_t>(h - '0');
      } else if (h >= 'a' && h <= 'f') {
        cp |= static_cast<uint32_t>(h - 'a' + 10);
      } else if (h >= 'A' && h <= 'F') {
        cp |= static_cast<uint32_t>(h - 'A' + 10);
      } else {
        return false;
      }
    }
    return true;
  }

  // The first byte marks the length and each following byte carries six bits: U+00E9 gives 0xC0 |
  // 3 and 0x80 | 0x29, that is C3 A9. Surrogates must not get here; string() has already paired or
  // refused them.
  static void appendUTF8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // Well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
  static bool validUTF8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
      if (static_cast<unsigned char>(s[i]) < 0x80) {
        ++i;
        continue;
      }
      DecodedRune rune = DecodeRune(s.substr(i));
      if (!rune.valid) return false;
      i += rune.size;
    }
    return true;
  }

  void skipSpace() {
    while (i_ < s_.size() &&
           (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t')) {
      ++i_;
    }
  }
  // Moves on only when the character matches, so a failed take leaves the position for the next
  // test, as the comma loops need.
  bool take(char c) {
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }

  std::string_view s_;
  size_t i_ = 0;
};

}  // namespace

sdk::Result<void> Bundle::LoadTranslationFile(std::string_view file_name, std::string_view bytes) {
  Entries entries;
  if (auto simple = SimpleScanner(bytes).Scan()) {
    entries = std::move(*simple);
  } else if (auto read = readEntries(bytes)) {
    entries = std::move(*read);
  } else {
    return sdk::Fail("failed to load translation file " + std::string(file_name) + ": " +
                     read.error().Text());
  }
  std::string tag = TagOfFileName(file_name);
  auto& slot = translations_[tag];
  // A new tag starts with a null slot, filled at once so that lookups can rely on a non-null
  // pointer. A file holding just [] leaves an empty table, which HasTranslations reports as none.
  if (slot == nullptr) slot = std::make_shared<Translations>();
  for (auto& [id, text] : entries) slot->insert_or_assign(std::move(id), std::move(text));
  return {};
}

bool Bundle::HasTranslations(std::string_view tag) const {
  auto it = translations_.find(tag);
  return it != translations_.end() && !it->second->empty();
}

sdk::Result<TranslateFunc> Bundle::Tfunc(std::string_view locale) const {
  for (const auto& tag : ParseLanguageTags(locale)) {
    // Tags are tried in the order ParseLanguageTags returns them and must match exactly; zh does
    // not find zh-hans. HasTranslations has just proved the key present, so the second find needs
    // no end check.
    if (HasTranslations(tag)) return TranslateFunc(tag, translations_.find(tag)->second);
  }
  return sdk::Fail("no translations for language \"" + std::string(locale) + "\"");
}

}  // namespace sdk::i18n
