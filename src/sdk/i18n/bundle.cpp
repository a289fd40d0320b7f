#include "sdk/i18n/bundle.h"

#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "sdk/i18n/language.h"

namespace sdk::i18n {

std::string TranslateFunc::operator()(std::string_view id, const Values& values) const {
  if (translations_ == nullptr) return std::string(id);
  auto it = translations_->find(id);
  if (it == translations_->end() || it->second.empty()) return std::string(id);
  const std::string& text = it->second;
  if (text.find("{{") == std::string::npos) return text;
  return Fill(text, values);
}

std::string TagOfFileName(std::string_view file_name) {
  return NormalizeTag(file_name.substr(0, file_name.find('.')));
}

sdk::Result<void> Bundle::LoadTranslationFile(std::string_view file_name, std::string_view bytes) {
  auto fail = [&](const std::string& why) {
    return sdk::Fail("failed to load translation file " + std::string(file_name) + ": " + why);
  };
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(bytes);
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
  if (!doc.is_array()) return fail("not a JSON array");
  std::vector<std::pair<std::string, std::string>> entries;
  entries.reserve(doc.size());
  for (size_t i = 0; i < doc.size(); ++i) {
    const auto& entry = doc[i];
    auto where = " (entry " + std::to_string(i) + ")";
    if (!entry.is_object()) return fail("entry is not an object" + where);
    auto id = entry.find("id");
    auto translation = entry.find("translation");
    if (id == entry.end() || !id->is_string()) return fail("missing string \"id\"" + where);
    if (translation == entry.end() || !translation->is_string()) {
      return fail("missing string \"translation\"" + where);
    }
    entries.emplace_back(id->get<std::string>(), translation->get<std::string>());
  }
  std::string tag = TagOfFileName(file_name);
  auto& slot = translations_[tag];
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
    if (HasTranslations(tag)) return TranslateFunc(tag, translations_.find(tag)->second);
  }
  return sdk::Fail("no translations for language \"" + std::string(locale) + "\"");
}

}  // namespace sdk::i18n
