// reload-from-cf: asks the resource catalog to reload a Cloud Foundry service
// whose catalog changed.

#include "plugin/api/resource_catalog.h"
#include "plugin/api/seam.h"
#include "plugin/commands/base_command.h"
#include "plugin/commands/checks.h"
#include "plugin/i18n/i18n.h"

namespace plugin::commands {

using i18n::T;
namespace rc = api::resource_catalog;

namespace {

// Looks the entry up to learn the service's name, then posts the reload.
class ReloadCFService final : public BaseCommand {
 public:
  // Holds the texts alone and reads no member, so it needs no repository.
  CommandMetadata GetMetadata() const override;
  sdk::Result<> Run(const sdk::cli::Context& context) override;

 private:
  // Run uses catalogRepo_ without testing it, so this has to be called before Run.
  void makeOperations() override {
    catalogRepo_ = api::Make<rc::ResourceCatalogRepository>(
        context(),
        [](sdk::plugin::PluginContext& c) { return rc::NewResourceCatalogRepository(c); });
  }

  std::unique_ptr<rc::ResourceCatalogRepository> catalogRepo_;
};

CommandMetadata ReloadCFService::GetMetadata() const {
  return {
      .Namespace = "catalog",
      .Name = "reload-from-cf",
      .Description = T("Refresh CF services whose catalog.json was updated so changes propogate "
                       "to the Omnilist"),
      .Usage = "${BINARY_NAME} reload-from-cf ID [--global]",
      .Flags = {sdk::cli::Flag::Bool("global", T("Operate in global scope"))},
  };
}

sdk::Result<> ReloadCFService::Run(const sdk::cli::Context& context) {
  // Neither is the usage error: the dispatcher reports them as ordinary
  // failures.
  if (context.Args().size() > 1) return sdk::Fail("Invalid usage");
  // Tested before the ID is looked at: when the login check fails and the ID is missing too, the
  // login error is the one told.
  if (auto r = checkLogin(this->context()); !r) return r;
  // A missing argument and an empty one both become an empty id, so the next test refuses the two
  // alike.
  const std::string id = context.Args().empty() ? std::string() : context.Args()[0];
  if (id.empty()) return sdk::Fail("Incorrect usage. Must specify entry ID");
  const bool global = context.Bool("global");

  // A failed lookup ends the run here, before the progress text and before anything is posted.
  auto entry = catalogRepo_->Get(id, global);
  if (!entry) return sdk::Fail(entry.error());
  ui().Say(T("Refreshing service details..."));
  // The original name wins when the metadata has one: Name "b" with OriginalName "a" is sent as
  // "a", and with an empty OriginalName as "b". ServiceID is the argument as typed, not an id
  // taken from the entry.
  models::ServiceIdentification body{
      .ServiceName =
          entry->Metadata.OriginalName.empty() ? entry->Name : entry->Metadata.OriginalName,
      .ServiceID = id,
  };
  // Takes the same `global` as the lookup, so that both calls work in one scope; the success texts
  // below are reached only when it succeeds.
  if (auto r = catalogRepo_->ReloadFromCF(body, global); !r) return r;
  ui().Ok();
  ui().Say(T("Update is successful"));
  return {};
}

}  // namespace

// The class sits in an unnamed namespace, so other code gets the command through this factory and
// owns it.
std::unique_ptr<Command> NewReloadCFService() { return std::make_unique<ReloadCFService>(); }

}  // namespace plugin::commands
