// console-api: shows, sets or unsets the console API endpoint that the broker,
// offering and template commands talk to.

#include "plugin/commands/base_command.h"
#include "plugin/errors/errors.h"
#include "plugin/i18n/i18n.h"

namespace plugin::commands {

using i18n::T;

namespace {

class ConsoleAPI final : public BaseCommand {
 public:
  CommandMetadata GetMetadata() const override;
  sdk::Result<> Run(const sdk::cli::Context& context) override;
};

CommandMetadata ConsoleAPI::GetMetadata() const {
  return {
      .Namespace = "catalog",
      .Name = "console-api",
      .Description = T("Set or view targeted console API endpoint"),
      .Usage = T("cirrova catalog console-api [API_ENDPOINT] [--unset] [--skip-ssl-validation]"),
      .Flags = {sdk::cli::Flag::Bool("unset", T("Remove console api endpoint targeting")),
                sdk::cli::Flag::Bool("skip-ssl-validation",
                                     T("Skip verification of the API endpoint. Not recommended!"))},
  };
}

sdk::Result<> ConsoleAPI::Run(const sdk::cli::Context& context) {
  if (!context.Bool("unset") && context.Args().size() >= 2)
    return std::unexpected(errors::ErrInvalidUsage());
  return notAvailable();
}

}  // namespace

std::unique_ptr<Command> NewConsoleAPI() { return std::make_unique<ConsoleAPI>(); }

}  // namespace plugin::commands
