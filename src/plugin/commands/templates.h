// The template registry commands: template-registry (list), template-register
// and template-deregister (admin only, deprecated).
#pragma once

#include "plugin/commands/base_command.h"

namespace plugin::commands {

class TemplateRegistry : public BaseCommand {
 public:
  command::CommandMetadata GetMetadata() const override;
  sdk::Result<> Run(const sdk::cli::Context& context) override;
};

class TemplateRegister : public BaseCommand {
 public:
  command::CommandMetadata GetMetadata() const override;
  sdk::Result<> Run(const sdk::cli::Context& context) override;
};

class TemplateDeregister : public BaseCommand {
 public:
  command::CommandMetadata GetMetadata() const override;
  sdk::Result<> Run(const sdk::cli::Context& context) override;
};

}  // namespace plugin::commands
