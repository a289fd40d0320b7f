// The plug-in SDK's entry: the interface a plug-in object implements, and the
// start routine that answers the host's metadata request or runs a command.
#pragma once

#include <string>
#include <vector>

#include "sdk/plugin/metadata.h"
#include "sdk/plugin/plugin_context.h"

namespace sdk::plugin {

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual PluginMetadata GetMetadata() = 0;
  // Runs the command line `args` (command name first) and returns the exit
  // status of the process.
  virtual int Run(PluginContext& context, const std::vector<std::string>& args) = 0;
};

// Runs the plug-in on the process arguments without the program path and
// returns the exit status.
int Start(Plugin& plugin, int argc, char** argv);

// With exactly the one argument "SendMetadata": writes the metadata JSON to
// standard output (no line feed) and returns 0. Otherwise the command run:
// builds the plug-in context, switches the SDK's texts to its locale and hands
// the arguments to the plug-in.
int Run(Plugin& plugin, const std::vector<std::string>& args);

}  // namespace sdk::plugin
