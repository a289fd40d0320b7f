/*
 * Builds the command set from a constant table of factory functions, which are declared here and
 * defined in each command's own file, so no command's header has to be included. NewCommands walks
 * the table once and calls each factory, so the order of the rows becomes the order of the
 * returned vector. A row whose factory has no definition is found by the linker.
 */
#include "plugin/commands/command_table.h"

namespace plugin::commands {

// Each command's file defines its factory.
std::unique_ptr<Command> NewConsoleAPI();
std::unique_ptr<Command> NewTemplateRegistry();
std::unique_ptr<Command> NewTemplateRegister();
std::unique_ptr<Command> NewTemplateDeregister();
std::unique_ptr<Command> NewServiceBroker();
std::unique_ptr<Command> NewServiceBrokerCreate();
std::unique_ptr<Command> NewServiceBrokerUpdate();
std::unique_ptr<Command> NewServiceBrokerDelete();
std::unique_ptr<Command> NewServiceOfferings();
std::unique_ptr<Command> NewServiceOffering();
std::unique_ptr<Command> NewServiceOfferingDelete();
std::unique_ptr<Command> NewServiceMetadataVerify();
std::unique_ptr<Command> NewReloadCFService();

namespace {

using CommandFactory = std::unique_ptr<Command> (*)();

// One row per command, in the order the host lists them.
constexpr CommandFactory kCommands[] = {
    &NewConsoleAPI,          &NewTemplateRegistry,      &NewTemplateRegister,
    &NewTemplateDeregister,  &NewServiceBroker,         &NewServiceBrokerCreate,
    &NewServiceBrokerUpdate, &NewServiceBrokerDelete,   &NewServiceOfferings,
    &NewServiceOffering,     &NewServiceOfferingDelete, &NewServiceMetadataVerify,
    &NewReloadCFService,
};

}  // namespace

std::vector<std::unique_ptr<Command>> NewCommands() {
  std::vector<std::unique_ptr<Command>> commands;
  commands.reserve(std::size(kCommands));
  // Each call makes new objects that the caller owns alone, so two calls share no command.
  for (CommandFactory make : kCommands) commands.push_back(make());
  return commands;
}

}  // namespace plugin::commands
