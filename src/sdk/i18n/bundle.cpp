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

namespace {

// Reads a translation file straight into (id, translation) pairs, without
// building a document: the file is an array of objects whose "id" and
// "translation" members are strings. Other members are skipped.
class EntryReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::vector<std::pair<std::string, std::string>> entries;
  std::string problem;

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t) override { return scalar(); }
  bool number_unsigned(number_unsigned_t) override { return scalar(); }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool binary(binary_t&) override { return scalar(); }
  bool string(string_t& value) override {
    if (depth_ != 2) return scalar();
    if (key_ == "id") {
      id_ = std::move(value);
      has_id_ = true;
    } else if (key_ == "translation") {
      translation_ = std::move(value);
      has_translation_ = true;
    }
    return true;
  }
  bool start_object(std::size_t) override {
    if (depth_ == 0) return fail("not a JSON array");
    if (depth_ == 1) {
      has_id_ = has_translation_ = false;
    } else if (depth_ == 2 && !memberMayBeAnything()) {
      return false;
    }
    ++depth_;
    return true;
  }
  bool key(string_t& name) override {
    if (depth_ == 2) key_ = std::move(name);
    return true;
  }
  bool end_object() override {
    if (--depth_ != 1) return true;
    if (!has_id_) return fail("missing string \"id\"");
    if (!has_translation_) return fail("missing string \"translation\"");
    entries.emplace_back(std::move(id_), std::move(translation_));
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 1) return fail("entry is not an object");
    if (depth_ == 2 && !memberMayBeAnything()) return false;
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    if (problem.empty()) problem = e.what();
    return false;
  }

 private:
  bool fail(std::string why) {
    if (depth_ >= 1) why += " (entry " + std::to_string(entries.size()) + ")";
    problem = std::move(why);
    return false;
  }
  // A value other than a string at the level of an entry's members.
  bool scalar() {
    if (depth_ == 0) return fail("not a JSON array");
    if (depth_ == 1) return fail("entry is not an object");
    return depth_ > 2 || memberMayBeAnything();
  }
  bool memberMayBeAnything() {
    if (key_ == "id") return fail("missing string \"id\"");
    if (key_ == "translation") return fail("missing string \"translation\"");
    return true;
  }

  int depth_ = 0;
  std::string key_;
  std::string id_;
  std::string translation_;
  bool has_id_ = false;
  bool has_translation_ = false;
};

}  // namespace

sdk::Result<void> Bundle::LoadTranslationFile(std::string_view file_name, std::string_view bytes) {
  EntryReader reader;
  bool ok = nlohmann::json::sax_parse(bytes, &reader, nlohmann::json::input_format_t::json, true);
  if (!ok) {
    if (reader.problem.empty()) reader.problem = "not a translation file";
    return sdk::Fail("failed to load translation file " + std::string(file_name) + ": " +
                     reader.problem);
  }
  std::string tag = TagOfFileName(file_name);
  auto& slot = translations_[tag];
  if (slot == nullptr) slot = std::make_shared<Translations>();
  for (auto& [id, text] : reader.entries) slot->insert_or_assign(std::move(id), std::move(text));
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
