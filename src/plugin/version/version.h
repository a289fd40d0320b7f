// The plug-in's own version, the oldest host CLI version that may run it, and
// the User-Agent that names the plug-in in every request it sends.
#pragma once

#include <string>

#include "sdk/plugin/metadata.h"

namespace plugin::version {

inline constexpr sdk::plugin::VersionType PLUGIN_VERSION{0, 2, 8};
inline constexpr sdk::plugin::VersionType MIN_CLI_VERSION{0, 6, 0};

// "offerwright CLI plugin v 0.2.8 /linux": the plug-in, its version and the
// name of the system it was built for.
inline std::string UserAgent() {
  return "offerwright CLI plugin v " + PLUGIN_VERSION.String() + " /linux";
}

}  // namespace plugin::version
