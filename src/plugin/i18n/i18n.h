// The plug-in's translation function T: command descriptions, usage and flag
// texts, help headings and every message of the catalog commands.
#pragma once

#include <string>
#include <string_view>

#include "sdk/i18n/values.h"

namespace plugin::i18n {

using sdk::i18n::Values;

// Translates the plug-in message `id` into the plug-in's locale and fills its
// placeholders. An id without a translation comes back unchanged, unfilled.
std::string T(std::string_view id, const Values& values = {});

}  // namespace plugin::i18n
