// The command run: the command-line parser over the thirteen commands, the
// Setup-then-Run of the one the user typed, and the one place where a
// command's error is printed and turned into the exit status.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "sdk/cli/app.h"
#include "sdk/plugin/plugin_context.h"
#include "sdk/terminal/ui.h"

namespace plugin::commands {

// Parses `args` (the command name and its arguments, as the host passes them)
// and runs the command: 0 on success, help and the parser's own usage report;
// 1 with "FAILED" and the error's text on a command error; 2 with "Incorrect
// Usage." and the command's help on ErrInvalidUsage; 3 for an unknown
// command, reported on `err`.
int Dispatch(const std::vector<std::string>& args, sdk::terminal::UI& ui,
             sdk::plugin::PluginContext& context, std::ostream& err);

// The headings of the command help in the plug-in's language. Built once, by
// start-up, after the plug-in's translations are loaded.
const sdk::cli::HelpHeadings& CommandHelpHeadings();

}  // namespace plugin::commands
