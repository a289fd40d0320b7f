// reload-from-cf: asks the resource catalog to reload a Cloud Foundry service
// whose catalog changed.

#include "plugin/commands/base_command.h"
#include "plugin/i18n/i18n.h"

namespace plugin::commands {

using i18n::T;

namespace {

class ReloadCFService final : public BaseCommand {
 public:
  CommandMetadata GetMetadata() const override;
  sdk::Result<> Run(const sdk::cli::Context& context) override;
};

CommandMetadata ReloadCFService::GetMetadata() const {
  return {
      .Namespace = "catalog",
      .Name = "reload-from-cf",
      .Description = T("Refresh CF services whose catalog.json was updated so changes propogate "
                       "to the Omnilist"),
      .Usage = "${BINARY_NAME} reload-from-cf ID [--global]",
      .Flags = {sdk::cli::Flag::Bool("global", T("Operate in global scope"))},
  };
}

sdk::Result<> ReloadCFService::Run(const sdk::cli::Context& context) {
  // Not the usage error: the dispatcher reports it as an ordinary failure.
  if (context.Args().size() > 1) return sdk::Fail("Invalid usage");
  return notAvailable();
}

}  // namespace

std::unique_ptr<Command> NewReloadCFService() { return std::make_unique<ReloadCFService>(); }

}  // namespace plugin::commands
