// The service broker commands: service-broker (show), service-broker-create,
// service-broker-update and service-broker-delete.

#include "plugin/commands/base_command.h"
#include "plugin/i18n/i18n.h"

namespace plugin::commands {

using i18n::T;

namespace {

class ServiceBroker final : public BaseCommand {
 public:
  CommandMetadata GetMetadata() const override;
  sdk::Result<> Run(const sdk::cli::Context& context) override;
};

class ServiceBrokerCreate final : public BaseCommand {
 public:
  CommandMetadata GetMetadata() const override;
  sdk::Result<> Run(const sdk::cli::Context& context) override;
};

class ServiceBrokerUpdate final : public BaseCommand {
 public:
  CommandMetadata GetMetadata() const override;
  sdk::Result<> Run(const sdk::cli::Context& context) override;
};

class ServiceBrokerDelete final : public BaseCommand {
 public:
  CommandMetadata GetMetadata() const override;
  sdk::Result<> Run(const sdk::cli::Context& context) override;
};

CommandMetadata ServiceBroker::GetMetadata() const {
  return {
      .Namespace = "catalog",
      .Name = "service-broker",
      .Description = T("View the specified service broker info"),
      .Usage = T("cirrova catalog service-broker SERVICE_BROKER_NAME"),
      .Flags = {},
  };
}

sdk::Result<> ServiceBroker::Run(const sdk::cli::Context& context) {
  if (auto r = requireArgs(context, 1); !r) return r;
  return notAvailable();
}

CommandMetadata ServiceBrokerCreate::GetMetadata() const {
  return {
      .Namespace = "catalog",
      .Name = "service-broker-create",
      .Description = T("Create a new service broker"),
      .Usage = T("cirrova catalog service-broker-create SERVICE_BROKER_JSON_TEXT | "
                 "SERVICE_BROKER_JSON_FILE [--no-billing]"),
      .Flags = {sdk::cli::Flag::Bool("no-billing", T("No billing for this service broker"))},
  };
}

sdk::Result<> ServiceBrokerCreate::Run(const sdk::cli::Context& context) {
  if (auto r = requireArgs(context, 1); !r) return r;
  return notAvailable();
}

CommandMetadata ServiceBrokerUpdate::GetMetadata() const {
  return {
      .Namespace = "catalog",
      .Name = "service-broker-update",
      .Description = T("Update an existing service broker"),
      .Usage = T("cirrova catalog service-broker-update ORIGINAL_BROKER_NAME "
                 "SERVICE_BROKER_JSON_TEXT | SERVICE_BROKER_JSON_FILE [--allow-rename] "
                 "[--no-syndication]"),
      .Flags = {sdk::cli::Flag::Bool("allow-rename",
                                     T("If set, in the JSON playload, a new servic broker name can "
                                       "be set through 'name' property.")),
                sdk::cli::Flag::Bool(
                    "no-syndication",
                    T("Specifies if disable syndication when update a service broker."))},
  };
}

sdk::Result<> ServiceBrokerUpdate::Run(const sdk::cli::Context& context) {
  if (auto r = requireArgs(context, 2); !r) return r;
  return notAvailable();
}

CommandMetadata ServiceBrokerDelete::GetMetadata() const {
  return {
      .Namespace = "catalog",
      .Name = "service-broker-delete",
      .Description = T("Delete the specified service broker"),
      .Usage = T("cirrova catalog service-broker-delete SERVICE_BROKER_NAME [-f]"),
      .Flags = {sdk::cli::Flag::Bool("f", T("Force deletion without confirmation"))},
  };
}

sdk::Result<> ServiceBrokerDelete::Run(const sdk::cli::Context& context) {
  if (auto r = requireArgs(context, 1); !r) return r;
  return notAvailable();
}

}  // namespace

std::unique_ptr<Command> NewServiceBroker() { return std::make_unique<ServiceBroker>(); }
std::unique_ptr<Command> NewServiceBrokerCreate() { return std::make_unique<ServiceBrokerCreate>(); }
std::unique_ptr<Command> NewServiceBrokerUpdate() { return std::make_unique<ServiceBrokerUpdate>(); }
std::unique_ptr<Command> NewServiceBrokerDelete() { return std::make_unique<ServiceBrokerDelete>(); }

}  // namespace plugin::commands
