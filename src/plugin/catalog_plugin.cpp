#include "plugin/catalog_plugin.h"

#include "plugin/commands/command_table.h"
#include "plugin/errors/errors.h"
#include "plugin/i18n/i18n.h"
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
    result.push_back({.Name = flag.name, .Description = flag.usage, .HasValue = false});
  }
  return result;
}

}  // namespace

const sdk::cli::HelpHeadings& CommandHelpHeadings() {
  static const sdk::cli::HelpHeadings headings{
      .name = i18n::T("NAME:"),
      .alias = i18n::T("ALIAS:"),
      .usage = i18n::T("USAGE:"),
      .options = i18n::T("OPTIONS:"),
  };
  return headings;
}

sdk::plugin::PluginMetadata CatalogPlugin::GetMetadata() {
  sdk::plugin::PluginMetadata metadata{
      .Name = "offerwright",
      .Version = version::PLUGIN_VERSION,
      .MinCliVersion = version::MIN_CLI_VERSION,
      .Namespaces = std::nullopt,
      .Commands = std::vector<sdk::plugin::Command>{},
  };
  for (const auto& command : commands::NewCommands()) {
    command::CommandMetadata m = command->GetMetadata();
    sdk::plugin::Command record{
        .Namespace = m.Namespace,
        .Name = m.Name,
        .Alias = "",
        .Description = m.Description,
        .Usage = m.Usage,
        .Flags = std::nullopt,
    };
    if (!m.Flags.empty()) record.Flags = convertToPluginFlags(m.Flags);
    metadata.Commands->push_back(std::move(record));
  }
  return metadata;
}

int CatalogPlugin::Run(sdk::plugin::PluginContext& context, const std::vector<std::string>& args) {
  sdk::trace::SetLogger(sdk::trace::NewLogger(context.Trace()));
  sdk::terminal::SetUserAskedForColors(context.ColorEnabled());
  sdk::terminal::InitColorSupport();
  ui_ = sdk::terminal::NewStdUI();

  sdk::cli::App app("cirrova catalog", version::PLUGIN_VERSION.String(), ui_->Writer(),
                    sdk::terminal::StdErr());
  app.SetHelpHeadings(CommandHelpHeadings());
  auto commands = commands::NewCommands();
  for (auto& command : commands) {
    command::CommandMetadata m = command->GetMetadata();
    command::Command* target = command.get();
    app.AddCommand(sdk::cli::Command{
        .name = m.Name,
        .usage = m.Description,
        .usage_text = m.Usage,
        .flags = m.Flags,
        .action =
            [this, target, &context](const sdk::cli::Context& parsed) {
              target->Setup(*ui_, context);
              auto result = target->Run(parsed);
              if (result) return 0;
              if (result.error().Is(errors::kInvalidUsage)) {
                ui_->Failed("Incorrect Usage.");
                parsed.Application().ShowCommandHelp(parsed.CommandName());
                return 2;
              }
              ui_->Failed(result.error().Text());
              return 1;
            },
    });
  }
  std::vector<std::string> parser_args{"catalog"};
  parser_args.insert(parser_args.end(), args.begin(), args.end());
  return app.Run(parser_args);
}

}  // namespace plugin
