// service-metadata-verify: checks the metadata tree of one catalog service or
// of all of them.
#pragma once

#include "plugin/commands/base_command.h"

namespace plugin::commands {

class ServiceMetadataVerify : public BaseCommand {
 public:
  command::CommandMetadata GetMetadata() const override;
  sdk::Result<> Run(const sdk::cli::Context& context) override;
};

}  // namespace plugin::commands
