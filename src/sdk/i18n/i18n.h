// The SDK's translation function T (texts of the terminal, prompts, traces,
// token client and settings store), its embedded translation files and the
// switch to the host's locale.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/common/error.h"
#include "sdk/i18n/asset_store.h"
#include "sdk/i18n/bundle.h"
#include "sdk/i18n/values.h"

namespace sdk::i18n {

// The SDK's English translation file, the default.
inline constexpr std::string_view kEnglishAsset = "i18n/resources/en_US.all.json";

// Translates the SDK message `id` into the active locale and fills its
// placeholders. An id without a translation comes back unchanged, unfilled.
// English until SetLocale picks another language; the English file is read on
// the first call.
std::string T(std::string_view id, const Values& values = {});

// Makes the SDK's T follow `locale` (the host's configured locale): zh_TW
// gives the zh_Hant file, de the de_DE file, en_US and locales without an SDK
// file English. Embedded data that cannot be read stops the process with
// "Could not load asset '<name>': <reason>" or "Could not load translations
// '<name>': <reason>" on standard error (exit status 1).
void SetLocale(std::string_view locale);

// The asset behind the SDK's T right now.
std::string ActiveAsset();

// Test hook: back to the start-up state (English, nothing loaded).
void ResetForTesting();

// The SDK's embedded translation files ("i18n/resources/<locale>.all.json").
std::span<const EmbeddedAsset> EmbeddedAssets();  // generated at build time
const AssetStore& Assets();
sdk::Result<std::string> Asset(std::string_view name);
std::vector<std::string> AssetNames();

// The asset that `locales` (in order of preference) select among
// `asset_names`, or "" for the English default. For each non-empty locale in
// turn: exactly "en_US" selects the default; otherwise each of its language
// tags (zh-cn and zh-sg read as zh-hans, zh-hk and zh-tw as zh-hant) is tried
// from its most to its least specific matching tag against the locales of the
// assets (file name without ".all.json", normalised: de-de, zh-hans), taking
// the first asset locale that begins with the tried tag.
std::string ChooseAsset(std::span<const std::string> locales,
                        std::span<const std::string> asset_names);

// Loads the asset ChooseAsset selects (English for the default) from `store`
// into `bundle`, unless its language is there already, and returns the
// translate function for it. Fails with the "Could not load ..." texts above.
sdk::Result<TranslateFunc> Tfunc(std::span<const std::string> locales, const AssetStore& store,
                                 Bundle& bundle);

}  // namespace sdk::i18n
