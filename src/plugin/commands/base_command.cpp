/*
 * Guards that hand a failure back as an error result and print nothing, so a command can return it
 * to its caller as it is.
 */
#include "plugin/commands/base_command.h"

#include "plugin/errors/errors.h"

namespace plugin::commands {

sdk::Result<> BaseCommand::requireArgs(const sdk::cli::Context& context, size_t count) {
  if (context.Args().size() != count) return std::unexpected(errors::ErrInvalidUsage());
  return {};
}

sdk::Result<> BaseCommand::requireName(const sdk::cli::Context& context, size_t count) {
  // The count is checked first so that Args()[0] exists when it is read; `count` must therefore be
  // at least 1.
  if (auto r = requireArgs(context, count); !r) return r;
  if (context.Args()[0].empty()) return std::unexpected(errors::ErrInvalidUsage());
  return {};
}

sdk::Result<> BaseCommand::requireOutput() const {
  if (!output_) return sdk::Fail(output_.error());
  return {};
}

}  // namespace plugin::commands
