#include "plugin/commands/dispatch.h"

#include <unistd.h>

#include <new>
#include <optional>

#include "plugin/commands/command_table.h"
#include "plugin/commands/output.h"
#include "plugin/commands/retry_line.h"
#include "plugin/errors/errors.h"
#include "plugin/helpers/settings.h"
#include "plugin/i18n/i18n.h"
#include "plugin/version/version.h"
#include "sdk/trace/logger.h"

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
            [&ui, target, &context, &err](const sdk::cli::Context& parsed) {
              // With --output json, standard output holds the document and
              // nothing else: a failure is told on standard error.
              sdk::Result<Output> output = ChooseOutput(parsed);
              const bool json = output == Output::kJSON;
              std::unique_ptr<sdk::terminal::UI> err_ui;
              if (json) err_ui = sdk::terminal::NewUI(nullptr, err);
              sdk::terminal::UI& told = json ? *err_ui : ui;
              sdk::Result<> result;
              // A user at a terminal is told why a run waits.
              std::optional<RetryLine> waiting;
              if (::isatty(STDERR_FILENO) == 1 && !sdk::trace::TracesToStandardError()) {
                waiting.emplace([](std::string_view bytes) {
                  // Straight to the descriptor: workers' threads draw it.
                  while (!bytes.empty()) {
                    ssize_t n = ::write(STDERR_FILENO, bytes.data(), bytes.size());
                    if (n <= 0) return;
                    bytes.remove_prefix(size_t(n));
                  }
                });
              }
              ScopedRetryLine watching(waiting ? &*waiting : nullptr);
              try {
                // A numeric setting that is not a whole number in its range
                // stops the command before it sends anything (Setup may
                // already ask the platform).
                result = settings::CheckNumbers();
                if (result) {
                  target->Setup(ui, context, std::move(output));
                  result = target->Run(parsed);
                }
              } catch (const std::bad_alloc&) {
                // What failed to be allocated is released again by now:
                // there is room to tell.
                result = sdk::Fail(i18n::T("Not enough memory to finish the command."));
              }
              if (result) return 0;
              if (result.error().Is(errors::kInvalidUsage)) {
                std::string text = "Incorrect Usage.";
                if (const auto* problem = result.error().As<errors::UsageProblem>()) {
                  text += "\n" + problem->Reason;
                }
                told.Failed(text);
                parsed.Application().ShowCommandHelp(parsed.CommandName(), told.Writer());
                return 2;
              }
              told.Failed(result.error().Text());
              return 1;
            },
    });
  }
  std::vector<std::string> parser_args{"catalog"};
  parser_args.insert(parser_args.end(), args.begin(), args.end());
  return app.Run(parser_args);
}

}  // namespace plugin::commands
