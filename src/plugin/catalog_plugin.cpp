/*
 * Describes the plug-in to its host from the command table and runs one command line for it. The
 * metadata is built anew on each request, by asking each command for its own. A run first installs
 * the process-wide logger and colour settings from the context, then creates the terminal UI and
 * hands over to the dispatcher, whose result is returned unchanged.
 */
#include "plugin/catalog_plugin.h"

#include "plugin/commands/command_table.h"
#include "plugin/commands/dispatch.h"
#include "plugin/version/version.h"
#include "sdk/terminal/colors.h"
#include "sdk/terminal/std_streams.h"
#include "sdk/trace/logger.h"

namespace plugin {
namespace {

std::vector<sdk::plugin::Flag> convertToPluginFlags(const std::vector<sdk::cli::Flag>& flags) {
  std::vector<sdk::plugin::Flag> result;
  for (const auto& flag : flags) {
    // The host passes values through itself, so no flag declares one.
    result.push_back({.Name = flag.name, .Description = flag.description, .HasValue = false});
  }
  return result;
}

}  // namespace

sdk::plugin::PluginMetadata CatalogPlugin::GetMetadata() {
  // Commands starts as an empty list rather than nullopt, because the loop below appends through
  // the optional, which must hold a value.
  sdk::plugin::PluginMetadata metadata{
      .Name = "offerwright",
      .Version = version::PLUGIN_VERSION,
      .MinCliVersion = version::MIN_CLI_VERSION,
      .Namespaces = std::nullopt,
      .Commands = std::vector<sdk::plugin::Command>{},
  };
  for (const auto& command : commands::NewCommands()) {
    commands::CommandMetadata m = command->GetMetadata();
    sdk::plugin::Command record{
        .Namespace = m.Namespace,
        .Name = m.Name,
        .Alias = "",
        .Description = m.Description,
        .Usage = m.Usage,
        .Flags = std::nullopt,
    };
    // A command without flags keeps nullopt, so its record carries no list at all instead of an
    // empty one.
    if (!m.Flags.empty()) record.Flags = convertToPluginFlags(m.Flags);
    metadata.Commands->push_back(std::move(record));
  }
  return metadata;
}

int CatalogPlugin::Run(sdk::plugin::PluginContext& context, const std::vector<std::string>& args) {
  sdk::trace::SetLogger(sdk::trace::NewLogger(context.Trace()));
  sdk::terminal::SetUserAskedForColors(context.ColorEnabled());
  sdk::terminal::InitColorSupport();
  // Kept in a member because Dispatch gets only a reference; a further run replaces it.
  ui_ = sdk::terminal::NewStdUI();

  return commands::Dispatch(args, *ui_, context, sdk::terminal::StdErr());
}

}  // namespace plugin
