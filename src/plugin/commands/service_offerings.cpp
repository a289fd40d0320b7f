// The public service offering commands: service-offerings (list),
// service-offering (show) and service-offering-delete.

#include "plugin/commands/base_command.h"
#include "plugin/i18n/i18n.h"

namespace plugin::commands {

using i18n::T;

namespace {

class ServiceOfferings final : public BaseCommand {
 public:
  CommandMetadata GetMetadata() const override;
  sdk::Result<> Run(const sdk::cli::Context& context) override;
};

class ServiceOffering final : public BaseCommand {
 public:
  CommandMetadata GetMetadata() const override;
  sdk::Result<> Run(const sdk::cli::Context& context) override;
};

class ServiceOfferingDelete final : public BaseCommand {
 public:
  CommandMetadata GetMetadata() const override;
  sdk::Result<> Run(const sdk::cli::Context& context) override;
};

CommandMetadata ServiceOfferings::GetMetadata() const {
  return {
      .Namespace = "catalog",
      .Name = "service-offerings",
      .Description = T("View public service offerings on Cirrova"),
      .Usage = "cirrova catalog service-offerings [-d]",
      .Flags = {sdk::cli::Flag::Bool("d",
                                     T("Show the description for each public service offering"))},
  };
}

sdk::Result<> ServiceOfferings::Run(const sdk::cli::Context&) { return notAvailable(); }

CommandMetadata ServiceOffering::GetMetadata() const {
  return {
      .Namespace = "catalog",
      .Name = "service-offering",
      .Description = T("View the information of a service offering on Cirrova"),
      .Usage = T("cirrova catalog service-offering SERVICE_OFFERING_LABEL"),
      .Flags = {},
  };
}

sdk::Result<> ServiceOffering::Run(const sdk::cli::Context& context) {
  if (auto r = requireArgs(context, 1); !r) return r;
  return notAvailable();
}

CommandMetadata ServiceOfferingDelete::GetMetadata() const {
  return {
      .Namespace = "catalog",
      .Name = "service-offering-delete",
      .Description = T("Delete the specified service offering"),
      .Usage = T("cirrova catalog service-offering-delete SERVICE_OFFERING_LABEL [-f]"),
      .Flags = {sdk::cli::Flag::Bool("f", T("Force deletion without confirmation"))},
  };
}

sdk::Result<> ServiceOfferingDelete::Run(const sdk::cli::Context& context) {
  if (auto r = requireArgs(context, 1); !r) return r;
  return notAvailable();
}

}  // namespace

std::unique_ptr<Command> NewServiceOfferings() { return std::make_unique<ServiceOfferings>(); }
std::unique_ptr<Command> NewServiceOffering() { return std::make_unique<ServiceOffering>(); }
std::unique_ptr<Command> NewServiceOfferingDelete() { return std::make_unique<ServiceOfferingDelete>(); }

}  // namespace plugin::commands
