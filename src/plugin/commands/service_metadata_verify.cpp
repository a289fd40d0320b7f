#include "plugin/commands/service_metadata_verify.h"

#include "plugin/errors/errors.h"
#include "plugin/i18n/i18n.h"

namespace plugin::commands {

using i18n::T;

command::CommandMetadata ServiceMetadataVerify::GetMetadata() const {
  return {
      .Namespace = "catalog",
      .Name = "service-metadata-verify",
      .Description = T("Verify the service metadata in catalog. If '--service' is not provided, "
                       "verify all services in catalog."),
      // The host replaces nothing here: the placeholder is shown as written.
      .Usage = "${BINARY_NAME} service-metadata-verify [--service SERVICE_NAME]",
      .Flags = {sdk::cli::Flag::String("service", T("Target service to verify"))},
  };
}

sdk::Result<> ServiceMetadataVerify::Run(const sdk::cli::Context& context) {
  if (!context.Args().empty()) return std::unexpected(errors::ErrInvalidUsage());
  return notAvailable();
}

}  // namespace plugin::commands
