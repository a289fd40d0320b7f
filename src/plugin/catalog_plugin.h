// The catalog plug-in object: its metadata for the host, and the command run
// that applies the host's trace and colour settings, parses the command line
// and dispatches to one of the thirteen commands.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sdk/plugin/plugin.h"
#include "sdk/terminal/ui.h"

namespace plugin {

class CatalogPlugin final : public sdk::plugin::Plugin {
 public:
  sdk::plugin::PluginMetadata GetMetadata() override;
  int Run(sdk::plugin::PluginContext& context, const std::vector<std::string>& args) override;

 private:
  std::unique_ptr<sdk::terminal::UI> ui_;
};

}  // namespace plugin
