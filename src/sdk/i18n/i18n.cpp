/*
 * Picks, loads and caches the translation file behind the process-wide function T, and offers the
 * same selection and loading for a store and bundle of the caller's own. A list of locales goes
 * through ChooseAsset to an asset name, then load puts that file into a bundle and makes a
 * translate function. T and SetLocale share one State under its mutex; T installs English by
 * itself when nothing has been installed before. A failed installation there stops the process,
 * while Tfunc hands the error back.
 */
#include "sdk/i18n/i18n.h"

#include <algorithm>
#include <mutex>
#include <optional>

#include "sdk/common/stop.h"
#include "sdk/i18n/language.h"

namespace sdk::i18n {
namespace {

constexpr std::string_view kFileSuffix = ".all.json";

std::string_view lastPathElement(std::string_view name) {
  // Both kinds of slash end a directory part; a name without one is returned whole.
  size_t slash = name.find_last_of("/\\");
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// The normalised locale an asset stands for: de-de for .../de_DE.all.json.
std::string assetLocale(std::string_view asset_name) {
  std::string_view file = lastPathElement(asset_name);
  if (file.ends_with(kFileSuffix)) file.remove_suffix(kFileSuffix.size());
  return NormalizeTag(file);
}

// Only these exact two-part tags are mapped. A longer one such as zh-tw-x stays as it is and can
// later match by its leading parts alone.
std::string chineseScript(std::string tag) {
  if (tag == "zh-cn" || tag == "zh-sg") return "zh-hans";
  if (tag == "zh-hk" || tag == "zh-tw") return "zh-hant";
  return tag;
}

// Everything behind T, guarded by the mutex. The asset name is set from the start, so it can name
// the English file while t is still empty.
struct State {
  std::mutex mutex;
  Bundle bundle;
  std::optional<TranslateFunc> t;  // empty: English, not read yet
  std::string asset{kEnglishAsset};
};

State& state() {
  static State s;
  return s;
}

// Loads `asset` into `bundle` unless its language is there already, and
// makes the translate function for it.
sdk::Result<TranslateFunc> load(const std::string& asset, const AssetStore& store, Bundle& bundle) {
  std::string tag = assetLocale(asset);
  // A language already in the bundle skips both reading and parsing, so switching back to an
  // earlier locale costs only a new translate function.
  if (!bundle.HasTranslations(tag)) {
    auto bytes = store.Asset(asset);
    if (!bytes) {
      return sdk::Fail("Could not load asset '" + asset + "': " + bytes.error().Text());
    }
    auto loaded = bundle.LoadTranslationFile(lastPathElement(asset), *bytes);
    if (!loaded) {
      return sdk::Fail("Could not load translations '" + asset + "': " + loaded.error().Text());
    }
  }
  auto t = bundle.Tfunc(tag);
  if (!t) return sdk::Fail("Could not load translations '" + asset + "': " + t.error().Text());
  return t;
}

std::string chosenAsset(std::span<const std::string> locales, const AssetStore& store) {
  std::string asset = ChooseAsset(locales, store.AssetNames());
  return asset.empty() ? std::string(kEnglishAsset) : asset;
}

// Installs the translate function for `locales`; the caller holds the lock.
sdk::Result<void> install(State& s, std::span<const std::string> locales) {
  std::string asset = chosenAsset(locales, Assets());
  auto t = load(asset, Assets(), s.bundle);
  // The state is changed only after loading succeeded, so asset and t keep describing the same
  // file.
  if (!t) return sdk::Fail(t.error());
  s.asset = std::move(asset);
  s.t = std::move(*t);
  return {};
}

}  // namespace

const AssetStore& Assets() {
  // Built on the first call and shared from then on; initialisation of a local static is
  // thread-safe.
  static const AssetStore store(EmbeddedAssets());
  return store;
}

sdk::Result<std::string> Asset(std::string_view name) { return Assets().Asset(name); }

std::vector<std::string> AssetNames() { return Assets().AssetNames(); }

std::string ChooseAsset(std::span<const std::string> locales,
                        std::span<const std::string> asset_names) {
  // Supported locales in a fixed order, so that a bare "zh" always picks the
  // same of zh-hans and zh-hant.
  std::vector<std::pair<std::string, std::string>> supported;
  for (const auto& name : asset_names) supported.emplace_back(assetLocale(name), name);
  std::sort(supported.begin(), supported.end());

  for (const auto& locale : locales) {
    if (locale.empty()) continue;
    // Compared as written, before normalising: "en-US" goes through the tag matching below
    // instead. Returning here also ends the search, so locales after en_US are not looked at.
    if (locale == "en_US") return "";
    for (const auto& parsed : ParseLanguageTags(locale)) {
      std::vector<std::string> candidates = MatchingTags(chineseScript(parsed));
      // Each candidate is a prefix of the next longer one, so sorting puts the shortest first and
      // the reverse walk tries the longest first. For de_AT that is de-at, which matches no de-de
      // asset, then de, which does.
      std::sort(candidates.begin(), candidates.end());
      for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
        for (const auto& [supported_locale, name] : supported) {
          if (supported_locale.starts_with(*it)) return name;
        }
      }
    }
  }
  return "";
}

sdk::Result<TranslateFunc> Tfunc(std::span<const std::string> locales, const AssetStore& store,
                                 Bundle& bundle) {
  return load(chosenAsset(locales, store), store, bundle);
}

std::string T(std::string_view id, const Values& values) {
  State& s = state();
  sdk::Result<void> installed;
  {
    std::lock_guard lock(s.mutex);
    // "en_US" makes ChooseAsset return "", which chosenAsset turns into the English file. When t
    // is already set, installed keeps its default value, which has to count as success.
    if (!s.t) installed = install(s, std::vector<std::string>{"en_US"});
    if (installed) return (*s.t)(id, values);
  }
  // Reached only after a failed installation, and outside the block, so the mutex is already
  // released.
  sdk::StopProcess(1, installed.error().Text());
}

void SetLocale(std::string_view locale) {
  State& s = state();
  sdk::Result<void> installed;
  {
    std::lock_guard lock(s.mutex);
    installed = install(s, std::vector<std::string>{std::string(locale)});
  }
  if (!installed) sdk::StopProcess(1, installed.error().Text());
}

std::string ActiveAsset() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.asset;
}

void ResetForTesting() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // Bundle and function are dropped together, so the next T call loads English afresh.
  s.bundle = Bundle();
  s.t.reset();
  s.asset = std::string(kEnglishAsset);
}

}  // namespace sdk::i18n
