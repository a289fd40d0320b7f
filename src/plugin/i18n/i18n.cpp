#include "plugin/i18n/i18n.h"

#include <mutex>
#include <optional>

#include "sdk/i18n/bundle.h"

namespace plugin::i18n {
namespace {

constexpr std::string_view kFileSuffix = ".all.json";

struct State {
  std::mutex mutex;
  sdk::i18n::Bundle bundle;
  std::optional<sdk::i18n::TranslateFunc> t;  // empty: no Init yet
  std::string asset;
};

State& state() {
  static State s;
  return s;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Loads the file of `locale` into a fresh bundle and installs T for it; the
// caller holds the lock. On failure nothing changes.
sdk::Result<void> install(State& s, std::string_view locale) {
  std::string file_name = std::string(locale) + std::string(kFileSuffix);
  std::string asset = std::string(kResourcePath) + "/" + file_name;
  auto bytes = Assets().Asset(asset);
  if (!bytes) return sdk::Fail(bytes.error());
  sdk::i18n::Bundle bundle;
  if (auto loaded = bundle.LoadTranslationFile(file_name, *bytes); !loaded) {
    return sdk::Fail(loaded.error());
  }
  auto t = bundle.Tfunc(locale);
  if (!t) return sdk::Fail(t.error());
  s.bundle = std::move(bundle);
  s.t = std::move(*t);
  s.asset = std::move(asset);
  return {};
}

// Makes sure T has a translation file: en_US when nothing was installed yet.
void ensureInstalled(State& s) {
  if (!s.t) {
    if (!install(s, "en_US")) s.t.emplace();  // damaged English file: ids as they are
  }
}

}  // namespace

const sdk::i18n::AssetStore& Assets() {
  static const sdk::i18n::AssetStore store(EmbeddedAssets());
  return store;
}

sdk::Result<std::string> Asset(std::string_view name) { return Assets().Asset(name); }

std::string SupportedLocale(std::string_view detected) {
  std::string locale(detected);
  if (size_t dash = locale.find('-'); dash != std::string::npos) locale[dash] = '_';
  locale = lower(locale);
  for (std::string_view supported : SUPPORTED_LOCALES) {
    if (lower(supported) == locale) return std::string(supported);
  }
  if (locale == "zh_cn" || locale == "zh_sg") return "zh_Hans";
  if (locale == "zh_hk" || locale == "zh_tw") return "zh_Hant";
  return "";
}

std::string DefaultLocaleForLanguage(std::string_view language) {
  if (language.empty()) return "";
  std::string lang = lower(language);
  for (std::string_view supported : SUPPORTED_LOCALES) {
    if (supported.substr(0, 2) == lang) return std::string(supported);
  }
  return "";
}

std::string DetectedLocale(const sdk::i18n::Detector& detector) {
  std::string locale = SupportedLocale(detector.DetectLocale());
  if (locale.empty()) locale = DefaultLocaleForLanguage(detector.DetectLanguage());
  if (locale.empty()) locale = "en_US";
  return locale;
}

sdk::Result<void> InitWithLocale(std::string_view locale) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return install(s, locale);
}

void Init(const sdk::configuration::Reader& config, const sdk::i18n::Detector& detector) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  std::string configured = config.Locale();
  // A configured locale without a plug-in file (ja_JP is the SDK's name for
  // Japanese, zh_TW is no file name at all) must not leave the plug-in
  // without texts: the operating system's choice, then English, take over.
  if (!configured.empty() && install(s, configured)) return;
  if (install(s, DetectedLocale(detector))) return;
  if (install(s, "en_US")) return;
  s.t.emplace();
  s.asset.clear();
}

std::string T(std::string_view id, const Values& values) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  ensureInstalled(s);
  return (*s.t)(id, values);
}

std::string ActiveAsset() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  ensureInstalled(s);
  return s.asset;
}

void ResetForTesting() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.bundle = sdk::i18n::Bundle();
  s.t.reset();
  s.asset.clear();
}

}  // namespace plugin::i18n
