// The interface every catalog command implements: its metadata (name, texts,
// flags), the hand-over of the terminal and the plug-in context, and the run.
#pragma once

#include <string>
#include <vector>

#include "plugin/commands/output.h"
#include "sdk/cli/app.h"
#include "sdk/common/error.h"

namespace sdk::terminal {
class UI;
}
namespace sdk::plugin {
class PluginContext;
}

namespace plugin::commands {

struct CommandMetadata {
  std::string Namespace;
  std::string Name;
  std::string Description;
  std::string Usage;
  std::vector<sdk::cli::Flag> Flags;  // in declaration order
};

// The dispatcher calls Setup and then Run for the one command the user typed.
class Command {
 public:
  virtual ~Command() = default;
  virtual CommandMetadata GetMetadata() const = 0;
  // Hands over the terminal, the plug-in context (both outlive the command)
  // and the output the command line asks for (ChooseOutput) before Run.
  // Commands make their API operations here (some probe a service while
  // doing so).
  virtual void Setup(sdk::terminal::UI& ui, sdk::plugin::PluginContext& context,
                     sdk::Result<Output> output) = 0;
  // Runs the command on the parsed command line; the error's text is what the
  // user sees after "FAILED" (ErrInvalidUsage asks for the help instead).
  virtual sdk::Result<> Run(const sdk::cli::Context& context) = 0;
};

}  // namespace plugin::commands
