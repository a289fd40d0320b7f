/*
 * Finds, lists and deletes service offerings through a console client. FindByName and Walk use the
 * same page walker and differ in what their callback returns: false ends the walk at the first
 * offering, true carries on through the last page. On the way each resource is moved through
 * ToModel, which gives the commands a model free of the console's nesting. Deletion uses a
 * separate console address that takes the label itself, so no lookup comes first.
 */
#include "plugin/api/service_offerings.h"

#include <optional>
#include <utility>

#include "plugin/api/escape.h"
#include "plugin/client/pages.h"
#include "plugin/errors/errors.h"
#include "plugin/i18n/i18n.h"
#include "sdk/http/url.h"

namespace plugin::api {
namespace {

constexpr std::string_view kServicesPath = "/v2/services";

sdk::Error notFound(std::string_view label) {
  return errors::NewModelNotFoundError(
      i18n::T("Service offering '{{.Name}}' was not found.", {{"Name", std::string(label)}}));
}

class ConsoleServiceOfferings final : public ServiceOfferings {
 public:
  explicit ConsoleServiceOfferings(std::unique_ptr<PlatformClient> client)
      : client_(std::move(client)) {}

  sdk::Result<> DeleteByName(std::string_view label) override {
    // An empty path element would address the collection instead.
    if (label.empty()) return sdk::Fail(errors::ErrInvalidUsage());
    auto outcome = client_->Delete("/services/deleteServiceOffering/" + escapePathName(label));
    if (outcome.StatusCode() == 404) return sdk::Fail(notFound(label));
    if (!outcome) return sdk::Fail(*outcome.error);
    return {};
  }

  sdk::Result<models::ServiceOffering> FindByName(std::string_view label) override {
    // Filled at most once, as the callback ends the walk with its first resource. Still unset
    // after a walk that succeeded, it means the filtered list was empty.
    std::optional<models::ServiceOffering> found;
    auto outcome = client::WalkPages<ServiceOfferingResource>(
        *client_, serviceListPath(label), [&](ServiceOfferingResource&& resource) {
          found = ToModel(std::move(resource));
          return false;
        });
    // Tested before the not-found case, since a walk that broke off cannot show that the offering
    // is missing.
    if (!outcome) return sdk::Fail(*outcome.error);
    if (found) return std::move(*found);
    return sdk::Fail(notFound(label));
  }

  sdk::Result<> Walk(const std::function<void(models::ServiceOffering&&)>& take,
                     const ListProgress& progress) override {
    // Running totals over the whole walk, not per page: pages holding 2, 0 and 1 offerings are
    // reported as (1, 2), (2, 2) and (3, 3).
    size_t pages = 0, offerings = 0;
    auto outcome = client::WalkPages<ServiceOfferingResource>(
        *client_, serviceListPath(),
        [&](ServiceOfferingResource&& resource) {
          ++offerings;
          // `take` is called without a test and must be set, as calling an empty std::function
          // throws.
          take(ToModel(std::move(resource)));
          return true;
        },
        [&] {
          ++pages;
          // The test lets callers pass {} when they want no progress.
          if (progress) progress(pages, offerings);
        });
    if (!outcome) return sdk::Fail(*outcome.error);
    return {};
  }

 private:
  std::unique_ptr<PlatformClient> client_;
};

}  // namespace

// Empties the resource: its strings and lists are moved out, so the caller must not read them
// afterwards. Moving an optional keeps whether it is set, so "tags": [] arrives as an empty list
// and a missing "tags" as unset.
models::ServiceOffering ToModel(ServiceOfferingResource&& resource) {
  auto& m = resource.Metadata;
  auto& e = resource.Entity;
  models::ServiceOffering model;
  model.GUID = std::move(m.GUID);
  model.Created = std::move(m.Created);
  model.Updated = std::move(m.Updated);
  model.Label = std::move(e.Label);
  model.Provider = std::move(e.Provider);
  model.Version = std::move(e.Version);
  model.URL = std::move(e.URL);
  model.InfoURL = std::move(e.InfoURL);
  model.DocumentURL = std::move(e.DocumentURL);
  model.ServiceBrokerGUID = std::move(e.ServiceBrokerGUID);
  model.ServicePlansURL = std::move(e.ServicePlansURL);
  model.Tags = std::move(e.Tags);
  model.Requires = std::move(e.Requires);
  // The flags stay optional as well, so that a false from the console differs from no answer.
  model.IsActive = e.IsActive;
  model.IsBindable = e.IsBindable;
  model.IsPlanUpdateable = e.IsPlanUpdateable;
  model.Description = std::move(e.Description);
  model.LongDescription = std::move(e.LongDescription);
  return model;
}

std::string serviceListPath() {
  return std::string(kServicesPath) + "?" +
         sdk::http::EncodeValues({{"inline-relations-depth", {"1"}}});
}

// The "label:" prefix is part of the value of q and is encoded with it. The label "a&b" becomes
// q=label%3Aa%26b, so its "&" cannot begin another parameter. The result is already encoded and
// must not be encoded again.
std::string serviceListPath(std::string_view label) {
  return std::string(kServicesPath) + "?" +
         sdk::http::EncodeValues(
             {{"inline-relations-depth", {"1"}}, {"q", {"label:" + std::string(label)}}});
}

std::unique_ptr<ServiceOfferings> NewServiceOfferings(sdk::plugin::PluginContext& context) {
  return NewServiceOfferings(NewConsoleClient(context));
}

// Takes over the client; the overload above ends here too, so both give the same implementation.
std::unique_ptr<ServiceOfferings> NewServiceOfferings(std::unique_ptr<PlatformClient> client) {
  return std::make_unique<ConsoleServiceOfferings>(std::move(client));
}

}  // namespace plugin::api
