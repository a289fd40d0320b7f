// Output for scripts: the commands that show something take "--output json"
// and then write exactly one JSON document on standard output, ended by a
// line feed, and nothing else (no progress text, no "OK", no colours); a
// failure writes nothing there and tells on standard error (see Dispatch).
#pragma once

#include <string>
#include <string_view>

#include "sdk/cli/app.h"
#include "sdk/common/error.h"

namespace plugin::commands {

// The flag as the commands declare it.
sdk::cli::Flag OutputFlag();
// What the usage lines of those commands end with.
inline constexpr std::string_view kOutputUsage = " [--output json]";

// Whether the command line asks for JSON: false without the flag, true for
// "json" in any letter case; any other value is a usage error that names
// the accepted one.
sdk::Result<bool> WantsJSON(const sdk::cli::Context& parsed);

// Whether the command line asks for JSON, for a caller that only needs to
// know where a failure goes (an unaccepted value counts as no).
bool AsksForJSON(const sdk::cli::Context& parsed);

}  // namespace plugin::commands
