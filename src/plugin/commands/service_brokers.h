// The service broker commands: service-broker (show), service-broker-create,
// service-broker-update and service-broker-delete.
#pragma once

#include "plugin/commands/base_command.h"

namespace plugin::commands {

// For service-broker a name that is not found is an error.
class ServiceBroker : public BaseCommand {
 public:
  command::CommandMetadata GetMetadata() const override;
  sdk::Result<> Run(const sdk::cli::Context& context) override;
};

// service-broker-create checks the whole description before it sends anything.
class ServiceBrokerCreate : public BaseCommand {
 public:
  command::CommandMetadata GetMetadata() const override;
  sdk::Result<> Run(const sdk::cli::Context& context) override;
};

// service-broker-update refuses a description with another name unless --allow-rename is given.
class ServiceBrokerUpdate : public BaseCommand {
 public:
  command::CommandMetadata GetMetadata() const override;
  sdk::Result<> Run(const sdk::cli::Context& context) override;
};

// service-broker-delete asks first unless -f is given; a broker not found is told, yet counts as
// success.
class ServiceBrokerDelete : public BaseCommand {
 public:
  command::CommandMetadata GetMetadata() const override;
  sdk::Result<> Run(const sdk::cli::Context& context) override;
};

}  // namespace plugin::commands
