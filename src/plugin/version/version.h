// The plug-in's own version and the oldest host CLI version that may run it.
#pragma once

#include "sdk/plugin/metadata.h"

namespace plugin::version {

inline constexpr sdk::plugin::VersionType PLUGIN_VERSION{0, 2, 8};
inline constexpr sdk::plugin::VersionType MIN_CLI_VERSION{0, 6, 0};

}  // namespace plugin::version
