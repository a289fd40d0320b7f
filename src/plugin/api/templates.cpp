/*
 * Turns each operation on the template registry into a single console request under /templates and
 * its outcome into a result. Ids are checked and escaped before they enter a path, and a failed
 * outcome's error is passed on as the client made it, except where removal meets a 404. Both
 * factories end in the same class, which owns its client.
 */
#include "plugin/api/templates.h"

#include <map>
#include <utility>

#include "plugin/api/escape.h"
#include "plugin/api/services.h"
#include "plugin/errors/errors.h"
#include "plugin/i18n/i18n.h"

namespace plugin::api {
namespace {

// The body of a registration.
struct Registration {
  std::string TemplateMetadataURL;
};
void VisitFields(Registration& r, auto&& field) {
  field("templateMetadataUrl", r.TemplateMetadataURL);
}

class ConsoleTemplates final : public Templates {
 public:
  explicit ConsoleTemplates(std::unique_ptr<PlatformClient> client) : client_(std::move(client)) {}

  sdk::Result<> Deregister(std::string_view id) override {
    // An empty path element would address the whole registry instead.
    if (id.empty()) return sdk::Fail(errors::ErrInvalidUsage());
    auto outcome = client_->Delete("/templates/" + escapePathName(id));
    // Tested before the general error check, because a 404 also arrives with an error set and
    // would otherwise be returned as the service's own error. The status stays readable since the
    // client replaces only the error and keeps the response.
    if (outcome.StatusCode() == 404) {
      return sdk::Fail(errors::NewModelNotFoundError(
          i18n::T("Template '{{.ID}}' not found", {{"ID", std::string(id)}})));
    }
    if (!outcome) return sdk::Fail(*outcome.error);
    return {};
  }

  sdk::Result<> Register(std::string_view id, std::string_view url) override {
    if (id.empty()) return sdk::Fail(errors::ErrInvalidUsage());
    auto outcome = client_->Put("/templates/" + escapePathName(id), Registration{std::string(url)});
    if (!outcome) return sdk::Fail(*outcome.error);
    return {};
  }

  sdk::Result<std::vector<models::TemplateRegistry>> Registries() override {
    // The map gives the promised order: a body listing "b" before "a" still yields a, then b.
    std::map<std::string, std::string> registry;
    auto outcome = client_->Get("/templates/registry", registry);
    if (!outcome) return sdk::Fail(*outcome.error);
    std::vector<models::TemplateRegistry> entries;
    entries.reserve(registry.size());
    // Map keys are const, so the id is copied while the url can be moved out.
    for (auto& [id, url] : registry) entries.push_back({id, std::move(url)});
    return entries;
  }

 private:
  std::unique_ptr<PlatformClient> client_;
};

}  // namespace

std::unique_ptr<Templates> NewTemplates(sdk::plugin::PluginContext& context) {
  return NewTemplates(NewConsoleClient(context));
}

std::unique_ptr<Templates> NewTemplates(std::unique_ptr<PlatformClient> client) {
  return std::make_unique<ConsoleTemplates>(std::move(client));
}

}  // namespace plugin::api
