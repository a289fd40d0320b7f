// The template registry commands: template-registry (list), template-register
// and template-deregister (admin only, deprecated).

#include "plugin/api/templates.h"

#include "plugin/api/seam.h"
#include "plugin/commands/base_command.h"
#include "plugin/commands/checks.h"
#include "plugin/commands/output.h"
#include "plugin/errors/errors.h"
#include "plugin/i18n/i18n.h"
#include "sdk/json/record.h"
#include "sdk/terminal/colors.h"

namespace plugin::commands {

using i18n::T;
using sdk::terminal::EntityNameColor;

namespace {

// A registry entry as the JSON output shows it.
struct RegistryDocument {
  const models::TemplateRegistry& entry;
};
void VisitFields(RegistryDocument& r, auto&& field) {
  field("id", r.entry.ID);
  field("url", r.entry.URL);
}

// The base of the three commands: the template operations, made in makeOperations.
class TemplateCommand : public BaseCommand {
 protected:
  void makeOperations() override {
    templates_ = api::Make<api::Templates>(context(), &api::NewTemplates);
  }
  api::Templates& templates() { return *templates_; }

 private:
  std::unique_ptr<api::Templates> templates_;
};

class TemplateRegistry final : public TemplateCommand {
 public:
  CommandMetadata GetMetadata() const override;
  sdk::Result<> Run(const sdk::cli::Context& context) override;
};

class TemplateRegister final : public TemplateCommand {
 public:
  CommandMetadata GetMetadata() const override;
  sdk::Result<> Run(const sdk::cli::Context& context) override;
};

class TemplateDeregister final : public TemplateCommand {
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
      .Usage = "cirrova catalog template-registry" + std::string(kOutputUsage),
      .Flags = {OutputFlag()},
  };
}

sdk::Result<> TemplateRegistry::Run(const sdk::cli::Context& /*parsed*/) {
  // Positional arguments are ignored.
  if (auto r = requireOutput(); !r) return r;
  if (auto r = checkLogin(context()); !r) return r;
  if (!json()) ui().Say(T("Listing Cirrova template registry..."));
  auto registries = templates().Registries();
  if (!registries) return sdk::Fail(registries.error());
  if (json()) {
    // The entries in the order the table shows them; [] when there are none.
    std::vector<RegistryDocument> document;
    document.reserve(registries->size());
    for (const auto& entry : *registries) document.push_back({entry});
    ui().Say(sdk::json::EncodeRecord(document, /*indent=*/true));
    return {};
  }
  if (registries->empty()) {
    ui().Say(T("Template registry was empty."));
    return {};
  }
  ui().Say("");
  auto table = ui().Table({T("ID"), T("URL")});
  for (auto& entry : *registries) table->Add({std::move(entry.ID), std::move(entry.URL)});
  table->Print();
  ui().Say("");
  return {};
}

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

sdk::Result<> TemplateRegister::Run(const sdk::cli::Context& parsed) {
  if (auto r = requireName(parsed, 2); !r) return r;
  const std::string& id = parsed.Args()[0];
  const std::string& url = parsed.Args()[1];
  if (auto r = checkLogin(context()); !r) return r;
  ui().Say(T("Registering template '{{.TemplateID}}'...", {{"TemplateID", EntityNameColor(id)}}));
  if (auto r = templates().Register(id, url); !r) return r;
  ui().Ok();
  ui().Say(T("Template '{{.TemplateID}}' was registered.", {{"TemplateID", EntityNameColor(id)}}));
  return {};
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

sdk::Result<> TemplateDeregister::Run(const sdk::cli::Context& parsed) {
  if (auto r = requireName(parsed, 1); !r) return r;
  const std::string& id = parsed.Args()[0];
  if (auto r = checkLogin(context()); !r) return r;
  if (!parsed.Bool("f")) {
    auto confirmed =
        ui().Confirm(T("Are you sure you want to deregister the template '{{.TemplateID}}'?",
                       {{"TemplateID", EntityNameColor(id)}}) +
                     " (yes/no) ");
    if (!confirmed) return sdk::Fail(confirmed.error());
    if (!*confirmed) return {};
  }
  ui().Say(T("Deregistering template '{{.TemplateID}}'...", {{"TemplateID", EntityNameColor(id)}}));
  if (auto r = templates().Deregister(id); !r) {
    if (!r.error().Is(errors::kModelNotFoundError)) return r;
    ui().Say(r.error().Text());
    return {};
  }
  ui().Ok();
  return {};
}

}  // namespace

std::unique_ptr<Command> NewTemplateRegistry() { return std::make_unique<TemplateRegistry>(); }
std::unique_ptr<Command> NewTemplateRegister() { return std::make_unique<TemplateRegister>(); }
std::unique_ptr<Command> NewTemplateDeregister() { return std::make_unique<TemplateDeregister>(); }

}  // namespace plugin::commands
