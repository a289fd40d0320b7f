#include "plugin/commands/reload_cf_service.h"

#include "plugin/i18n/i18n.h"

namespace plugin::commands {

using i18n::T;

command::CommandMetadata ReloadCFService::GetMetadata() const {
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

}  // namespace plugin::commands
