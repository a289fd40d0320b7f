// console-api: shows, sets or unsets the console API endpoint that the broker,
// offering and template commands talk to.
#pragma once

#include "plugin/commands/base_command.h"

namespace plugin::commands {

class ConsoleAPI : public BaseCommand {
 public:
  command::CommandMetadata GetMetadata() const override;
  sdk::Result<> Run(const sdk::cli::Context& context) override;
};

}  // namespace plugin::commands
