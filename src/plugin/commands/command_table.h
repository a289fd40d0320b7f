// The thirteen catalog commands, in the order the host lists them.
#pragma once

#include <memory>
#include <vector>

#include "plugin/command/command.h"

namespace plugin::commands {

// Fresh command objects, one of each type, in table order.
std::vector<std::unique_ptr<command::Command>> NewCommands();

}  // namespace plugin::commands
