// A bundle of translations per language tag, loaded from translation files,
// and the translate functions that read one tag of it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "sdk/common/error.h"
#include "sdk/i18n/values.h"

namespace sdk::i18n {

// Message id to translated text.
using Translations = std::map<std::string, std::string, std::less<>>;

// Translates message ids into one language. A default-made function knows no
// translations: every id comes back unchanged.
class TranslateFunc {
 public:
  TranslateFunc() = default;
  TranslateFunc(std::string tag, std::shared_ptr<const Translations> translations)
      : tag_(std::move(tag)), translations_(std::move(translations)) {}

  // The translation of `id` with its {{.Name}} placeholders filled from
  // `values`. An id without a (non-empty) translation comes back unchanged,
  // placeholders unfilled; a translation without "{{" is returned as it is.
  std::string operator()(std::string_view id, const Values& values = {}) const;

  // The language tag this function translates into ("" for the default one).
  const std::string& Tag() const { return tag_; }

 private:
  std::string tag_;
  std::shared_ptr<const Translations> translations_;
};

class Bundle {
 public:
  // Adds the entries of a translation file (a JSON array of objects with the
  // string members "id" and "translation") under the language tag taken from
  // `file_name`: the name up to its first ".", lower-cased, "_" turned into
  // "-" (ja_JA.all.json loads under ja-ja). A later entry with an id already
  // present replaces the earlier one. On a malformed file nothing is added.
  sdk::Result<void> LoadTranslationFile(std::string_view file_name, std::string_view bytes);

  // True when translations are held under exactly `tag`.
  bool HasTranslations(std::string_view tag) const;

  // A translate function for the first language tag of `locale` (parsed as
  // ParseLanguageTags does) that has translations in this bundle; fails when
  // there is none.
  sdk::Result<TranslateFunc> Tfunc(std::string_view locale) const;

 private:
  std::map<std::string, std::shared_ptr<Translations>, std::less<>> translations_;
};

// The language tag a translation file's name stands for.
std::string TagOfFileName(std::string_view file_name);

}  // namespace sdk::i18n
