// The SDK's translation function T (texts of the terminal, prompts, traces,
// token client and settings store) and the switch to the host's locale.
#pragma once

#include <string>
#include <string_view>

#include "sdk/i18n/values.h"

namespace sdk::i18n {

// Translates the SDK message `id` into the active locale and fills its
// placeholders. An id without a translation comes back unchanged, unfilled.
std::string T(std::string_view id, const Values& values = {});

// Makes the SDK's T follow `locale` (the host's configured locale). English
// until called.
void SetLocale(std::string_view locale);

}  // namespace sdk::i18n
