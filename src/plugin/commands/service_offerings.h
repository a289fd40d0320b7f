// The public service offering commands: service-offerings (list),
// service-offering (show) and service-offering-delete.
#pragma once

#include "plugin/commands/base_command.h"

namespace plugin::commands {

class ServiceOfferings : public BaseCommand {
 public:
  command::CommandMetadata GetMetadata() const override;
  sdk::Result<> Run(const sdk::cli::Context& context) override;
};

class ServiceOffering : public BaseCommand {
 public:
  command::CommandMetadata GetMetadata() const override;
  sdk::Result<> Run(const sdk::cli::Context& context) override;
};

class ServiceOfferingDelete : public BaseCommand {
 public:
  command::CommandMetadata GetMetadata() const override;
  sdk::Result<> Run(const sdk::cli::Context& context) override;
};

}  // namespace plugin::commands
