// reload-from-cf: asks the resource catalog to reload a Cloud Foundry service
// whose catalog changed.
#pragma once

#include "plugin/commands/base_command.h"

namespace plugin::commands {

class ReloadCFService : public BaseCommand {
 public:
  command::CommandMetadata GetMetadata() const override;
  sdk::Result<> Run(const sdk::cli::Context& context) override;
};

}  // namespace plugin::commands
