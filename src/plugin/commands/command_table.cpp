#include "plugin/commands/command_table.h"

#include "plugin/commands/console_api.h"
#include "plugin/commands/reload_cf_service.h"
#include "plugin/commands/service_brokers.h"
#include "plugin/commands/service_metadata_verify.h"
#include "plugin/commands/service_offerings.h"
#include "plugin/commands/templates.h"

namespace plugin::commands {

std::vector<std::unique_ptr<command::Command>> NewCommands() {
  std::vector<std::unique_ptr<command::Command>> commands;
  commands.push_back(std::make_unique<ConsoleAPI>());
  commands.push_back(std::make_unique<TemplateRegistry>());
  commands.push_back(std::make_unique<TemplateRegister>());
  commands.push_back(std::make_unique<TemplateDeregister>());
  commands.push_back(std::make_unique<ServiceBroker>());
  commands.push_back(std::make_unique<ServiceBrokerCreate>());
  commands.push_back(std::make_unique<ServiceBrokerUpdate>());
  commands.push_back(std::make_unique<ServiceBrokerDelete>());
  commands.push_back(std::make_unique<ServiceOfferings>());
  commands.push_back(std::make_unique<ServiceOffering>());
  commands.push_back(std::make_unique<ServiceOfferingDelete>());
  commands.push_back(std::make_unique<ServiceMetadataVerify>());
  commands.push_back(std::make_unique<ReloadCFService>());
  return commands;
}

}  // namespace plugin::commands
