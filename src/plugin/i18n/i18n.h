// The plug-in's translation function T (command descriptions, usage and flag
// texts, help headings and every message of the catalog commands), its
// embedded translation files and the choice of its locale at start-up.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/common/error.h"
#include "sdk/configuration/core_config.h"
#include "sdk/i18n/asset_store.h"
#include "sdk/i18n/detector.h"
#include "sdk/i18n/values.h"

namespace plugin::i18n {

using sdk::i18n::Values;

// The locales the plug-in has translation files for, in this order.
inline constexpr std::array<std::string_view, 10> SUPPORTED_LOCALES = {
    "de_DE", "en_US", "es_ES", "fr_FR", "it_IT", "ja_JA", "ko_KR", "pt_BR", "zh_Hans", "zh_Hant"};

// Where the plug-in's translation files live among its assets.
inline constexpr std::string_view kResourcePath = "plugin/i18n/resources";

// Translates the plug-in message `id` into the plug-in's locale and fills its
// placeholders. An id without a translation comes back unchanged, unfilled.
// Before any Init the locale is en_US.
std::string T(std::string_view id, const Values& values = {});

// The whole start-up of the plug-in's translations, called once by main
// before any text is produced: reads the host's locale through a core
// configuration that ignores every failure, detects the operating system's
// locale, and installs T with Init.
void Startup();

// Installs T for the host's configured locale, exactly as configured; when it
// is empty, or names no translation file (ja_JP, zh_TW, anything else), for
// DetectedLocale(detector). T is always usable afterwards.
void Init(const sdk::configuration::Reader& config, const sdk::i18n::Detector& detector);

// Installs T for `locale` from its file "<locale>.all.json". Fails with
// "Asset <name> not found" when there is no such file; T then stays as it was.
sdk::Result<void> InitWithLocale(std::string_view locale);

// The supported locale for the operating system's locale: the detected
// locale mapped to a supported one, else the default for the detected
// language, else "en_US".
std::string DetectedLocale(const sdk::i18n::Detector& detector);

// A detected locale tag mapped to a supported locale: de-DE gives de_DE,
// zh-hans zh_Hans, zh-CN and zh-SG zh_Hans, zh-HK and zh-TW zh_Hant; anything
// else (de-AT, ja-JP, zh-Hans-CN) gives "".
std::string SupportedLocale(std::string_view detected);

// The first supported locale whose first two letters are `language` (lower
// case compared): zh gives zh_Hans, ja ja_JA, pt pt_BR; "" otherwise.
std::string DefaultLocaleForLanguage(std::string_view language);

// The asset behind T right now.
std::string ActiveAsset();

// Test hook: back to the state before any Init (en_US, nothing loaded).
void ResetForTesting();

// The plug-in's embedded translation files
// ("plugin/i18n/resources/<locale>.all.json").
std::span<const sdk::i18n::EmbeddedAsset> EmbeddedAssets();  // generated at build time
const sdk::i18n::AssetStore& Assets();
sdk::Result<std::string> Asset(std::string_view name);

}  // namespace plugin::i18n
