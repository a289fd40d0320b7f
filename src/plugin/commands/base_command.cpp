#include "plugin/commands/base_command.h"

namespace plugin::commands {

sdk::Result<> BaseCommand::notAvailable() const {
  return sdk::Fail("The command '" + GetMetadata().Name + "' is not available in this build.");
}

}  // namespace plugin::commands
