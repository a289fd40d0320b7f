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

// What a command prints: text for a person, or one JSON document.
enum class Output { kText, kJSON };

// The flag as the commands declare it.
sdk::cli::Flag OutputFlag();
// What the usage lines of those commands end with.
inline constexpr std::string_view kOutputUsage = " [--output json]";

// The output the command line asks for, decided once, by the dispatcher
// where it parses the command line: text without the flag, JSON for "json"
// in any letter case; any other value is a usage error that names the
// accepted one, told where a failure of a text run goes. The commands read
// the decision (BaseCommand::requireOutput and json).
sdk::Result<Output> ChooseOutput(const sdk::cli::Context& parsed);

}  // namespace plugin::commands
