#include "plugin/commands/templates.h"

#include "plugin/i18n/i18n.h"
#include "sdk/terminal/colors.h"

namespace plugin::commands {

using i18n::T;

command::CommandMetadata TemplateRegistry::GetMetadata() const {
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

command::CommandMetadata TemplateRegister::GetMetadata() const {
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

command::CommandMetadata TemplateDeregister::GetMetadata() const {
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

}  // namespace plugin::commands
