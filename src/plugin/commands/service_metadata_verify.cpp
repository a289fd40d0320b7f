// service-metadata-verify: checks the metadata tree of one catalog service or
// of all of them.

#include "plugin/commands/base_command.h"
#include "plugin/errors/errors.h"
#include "plugin/i18n/i18n.h"

namespace plugin::commands {

using i18n::T;

namespace {

class ServiceMetadataVerify final : public BaseCommand {
 public:
  CommandMetadata GetMetadata() const override;
  sdk::Result<> Run(const sdk::cli::Context& context) override;
};

CommandMetadata ServiceMetadataVerify::GetMetadata() const {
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

}  // namespace

std::unique_ptr<Command> NewServiceMetadataVerify() { return std::make_unique<ServiceMetadataVerify>(); }

}  // namespace plugin::commands
