// The template registry commands: template-registry (list), template-register
// and template-deregister (admin only, deprecated).

#include "plugin/commands/base_command.h"
#include "plugin/i18n/i18n.h"
#include "sdk/terminal/colors.h"

namespace plugin::commands {

using i18n::T;

namespace {

class TemplateRegistry final : public BaseCommand {
 public:
  CommandMetadata GetMetadata() const override;
  sdk::Result<> Run(const sdk::cli::Context& context) override;
};

class TemplateRegister final : public BaseCommand {
 public:
  CommandMetadata GetMetadata() const override;
  sdk::Result<> Run(const sdk::cli::Context& context) override;
};

class TemplateDeregister final : public BaseCommand {
 public:
  CommandMetadata GetMetadata() const override;
  sdk::Result<> Run(const sdk::cli::Context& context) override;
};

CommandMetadata TemplateRegistry::GetMetadata() const {
  return {
      .Namespace = "catalog",
      .Name = "template-registry",
      .Description = T("View the Cirrova template registry. Deprecated. Please refer to resource "
                       "catalog commands for replacement."),
      .Usage = "cirrova catalog template-registry",
      .Flags = {},
  };
}

sdk::Result<> TemplateRegistry::Run(const sdk::cli::Context&) { return notAvailable(); }

CommandMetadata TemplateRegister::GetMetadata() const {
  return {
      .Namespace = "catalog",
      .Name = "template-register",
      .Description = T("Register a new template in Cirrova template registry (admin only). "
                       "Deprecated. Please refer to resource catalog commands for replacement."),
      .Usage = T("cirrova catalog template-register TEMPLATE_ID TEMPLATE_URL\n\nTEMPLATE_URL "
                 "points to a URL which hosts the metadata of new template."),
      .Flags = {},
  };
}

sdk::Result<> TemplateRegister::Run(const sdk::cli::Context& context) {
  if (auto r = requireArgs(context, 2); !r) return r;
  return notAvailable();
}

CommandMetadata TemplateDeregister::GetMetadata() const {
  return {
      .Namespace = "catalog",
      .Name = "template-deregister",
      .Description =
          T("Deregister an existing template from the Cirrova template registry (admin only). "
            "Deprecated. Please refer to resource catalog commands for replacement."),
      .Usage = T("cirrova catalog template-deregister TEMPLATE_ID [-f]\n\nTEMPLATE_ID is "
                 "required. Use '{{.Command}}' to view all of the template IDs.",
                 {{"Command", sdk::terminal::CommandColor("cirrova catalog template-registry")}}),
      .Flags = {sdk::cli::Flag::Bool("f", T("Force deregistration without confirmation"))},
  };
}

sdk::Result<> TemplateDeregister::Run(const sdk::cli::Context& context) {
  if (auto r = requireArgs(context, 1); !r) return r;
  return notAvailable();
}

}  // namespace

std::unique_ptr<Command> NewTemplateRegistry() { return std::make_unique<TemplateRegistry>(); }
std::unique_ptr<Command> NewTemplateRegister() { return std::make_unique<TemplateRegister>(); }
std::unique_ptr<Command> NewTemplateDeregister() { return std::make_unique<TemplateDeregister>(); }

}  // namespace plugin::commands
