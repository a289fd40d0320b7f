#include "plugin/commands/command_table.h"

namespace plugin::commands {

// One line per command, in the order the host lists them. Each command's file
// defines its factory New<Name>().
#define OFFER_COMMANDS(X)  \
  X(ConsoleAPI)            \
  X(TemplateRegistry)      \
  X(TemplateRegister)      \
  X(TemplateDeregister)    \
  X(ServiceBroker)         \
  X(ServiceBrokerCreate)   \
  X(ServiceBrokerUpdate)   \
  X(ServiceBrokerDelete)   \
  X(ServiceOfferings)      \
  X(ServiceOffering)       \
  X(ServiceOfferingDelete) \
  X(ServiceMetadataVerify) \
  X(ReloadCFService)

#define OFFER_DECLARE_FACTORY(Name) std::unique_ptr<Command> New##Name();
OFFER_COMMANDS(OFFER_DECLARE_FACTORY)
#undef OFFER_DECLARE_FACTORY

std::vector<std::unique_ptr<Command>> NewCommands() {
  std::vector<std::unique_ptr<Command>> commands;
#define OFFER_ADD_COMMAND(Name) commands.push_back(New##Name());
  OFFER_COMMANDS(OFFER_ADD_COMMAND)
#undef OFFER_ADD_COMMAND
  return commands;
}

}  // namespace plugin::commands
