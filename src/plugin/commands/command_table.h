// The thirteen catalog commands, in the order the host lists them.
#pragma once

#include <memory>
#include <vector>

#include "plugin/commands/command.h"

namespace plugin::commands {

// Fresh command objects, one of each, in table order.
std::vector<std::unique_ptr<Command>> NewCommands();

}  // namespace plugin::commands
