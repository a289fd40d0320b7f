#include "plugin/commands/base_command.h"

#include "plugin/errors/errors.h"

namespace plugin::commands {

sdk::Result<> BaseCommand::requireArgs(const sdk::cli::Context& context, size_t count) {
  if (context.Args().size() != count) return std::unexpected(errors::ErrInvalidUsage());
  return {};
}

sdk::Result<> BaseCommand::notAvailable() const {
  return sdk::Fail("The command '" + GetMetadata().Name + "' is not available in this build.");
}

}  // namespace plugin::commands
