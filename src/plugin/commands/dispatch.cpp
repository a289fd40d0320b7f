#include "plugin/commands/dispatch.h"

#include <new>

#include "plugin/commands/command_table.h"
#include "plugin/errors/errors.h"
#include "plugin/i18n/i18n.h"
#include "plugin/version/version.h"

namespace plugin::commands {

const sdk::cli::HelpHeadings& CommandHelpHeadings() {
  static const sdk::cli::HelpHeadings headings{
      .name = i18n::T("NAME:"),
      .alias = i18n::T("ALIAS:"),
      .usage = i18n::T("USAGE:"),
      .options = i18n::T("OPTIONS:"),
  };
  return headings;
}

int Dispatch(const std::vector<std::string>& args, sdk::terminal::UI& ui,
             sdk::plugin::PluginContext& context, std::ostream& err) {
  sdk::cli::App app("cirrova catalog", version::PLUGIN_VERSION.String(), ui.Writer(), err);
  app.SetHelpHeadings(CommandHelpHeadings());
  auto commands = NewCommands();
  for (auto& command : commands) {
    CommandMetadata m = command->GetMetadata();
    Command* target = command.get();
    app.AddCommand(sdk::cli::Command{
        .name = m.Name,
        .description = m.Description,
        .usage = m.Usage,
        .flags = m.Flags,
        .action =
            [&ui, target, &context](const sdk::cli::Context& parsed) {
              sdk::Result<> result;
              try {
                target->Setup(ui, context);
                result = target->Run(parsed);
              } catch (const std::bad_alloc&) {
                // What failed to be allocated is released again by now:
                // there is room to tell.
                result = sdk::Fail(i18n::T("Not enough memory to finish the command."));
              }
              if (result) return 0;
              if (result.error().Is(errors::kInvalidUsage)) {
                ui.Failed("Incorrect Usage.");
                parsed.Application().ShowCommandHelp(parsed.CommandName());
                return 2;
              }
              ui.Failed(result.error().Text());
              return 1;
            },
    });
  }
  std::vector<std::string> parser_args{"catalog"};
  parser_args.insert(parser_args.end(), args.begin(), args.end());
  return app.Run(parser_args);
}

}  // namespace plugin::commands
