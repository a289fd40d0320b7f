#include "plugin/api/service_offerings.h"

#include <optional>
#include <utility>

#include "plugin/api/escape.h"
#include "plugin/errors/errors.h"
#include "plugin/i18n/i18n.h"
#include "sdk/http/url.h"

namespace plugin::api {
namespace {

constexpr std::string_view kServicesPath = "/v2/services";

// A model field set from a resource's field: a copy, into the room the
// model's field already has; emptied for a field that was not kept.
void setKept(std::string& to, const std::string& from) { to = from; }
void setKept(std::vector<std::string>& to, const std::vector<std::string>& from) { to = from; }
template <class T>
void setKept(T& to, const sdk::json::Unkept<T>&) {
  to.clear();
}

// Sets every field of `model` from a resource read whole or for a list
// table. A walk fills one model for all its resources and reads each page
// into the resources of the page before: nothing is moved out of either,
// so their strings keep their room and a long list allocates little.
template <class Text, class Texts, class Described>
void fillModel(models::ServiceOffering& model,
               const BasicServiceOfferingResource<Text, Texts, Described>& resource) {
  const auto& m = resource.Metadata;
  const auto& e = resource.Entity;
  setKept(model.GUID, m.GUID);
  model.Created = m.Created;
  model.Updated = m.Updated;
  model.Label = e.Label;
  model.Provider = e.Provider;
  model.Version = e.Version;
  setKept(model.URL, e.URL);
  setKept(model.InfoURL, e.InfoURL);
  setKept(model.DocumentURL, e.DocumentURL);
  setKept(model.ServiceBrokerGUID, e.ServiceBrokerGUID);
  setKept(model.ServicePlansURL, e.ServicePlansURL);
  setKept(model.Tags, e.Tags);
  setKept(model.Requires, e.Requires);
  model.IsActive = e.IsActive;
  model.IsBindable = e.IsBindable;
  model.IsPlanUpdateable = e.IsPlanUpdateable;
  setKept(model.Description, e.Description);
  setKept(model.LongDescription, e.LongDescription);
}

// An offering as the console answers a create: the model's own field names
// as keys (matched in any letter case).
struct OfferingAnswer {
  models::ServiceOffering offering;
};
void VisitFields(OfferingAnswer& r, auto&& field) {
  auto& o = r.offering;
  field("GUID", o.GUID);
  field("Created", o.Created);
  field("Updated", o.Updated);
  field("Label", o.Label);
  field("Provider", o.Provider);
  field("Version", o.Version);
  field("URL", o.URL);
  field("InfoURL", o.InfoURL);
  field("DocumentURL", o.DocumentURL);
  field("ServiceBrokerGUID", o.ServiceBrokerGUID);
  field("ServicePlansURL", o.ServicePlansURL);
  field("Tags", o.Tags);
  field("Requires", o.Requires);
  field("IsActive", o.IsActive);
  field("IsBindable", o.IsBindable);
  field("IsPlanUpdateable", o.IsPlanUpdateable);
  field("Description", o.Description);
  field("LongDescription", o.LongDescription);
}

sdk::Error notFound(std::string_view label) {
  return errors::NewModelNotFoundError(
      i18n::T("Service offering '{{.Name}}' was not found.", {{"Name", std::string(label)}}));
}

class ConsoleServiceOfferings final : public ServiceOfferings {
 public:
  explicit ConsoleServiceOfferings(std::unique_ptr<Client> client) : client_(std::move(client)) {}

  sdk::Result<models::ServiceOffering> Create(const sdk::json::Value& description) override {
    OfferingAnswer answer;
    auto outcome = client_->Post("/services/newServiceOffering", description, answer);
    if (!outcome) return sdk::Fail(*outcome.error);
    return std::move(answer.offering);
  }

  sdk::Result<> DeleteByName(std::string_view label) override {
    // An empty path element would address the collection instead.
    if (label.empty()) return sdk::Fail(errors::ErrInvalidUsage());
    auto outcome = client_->Delete("/services/deleteServiceOffering/" + escapePathName(label));
    if (outcome.StatusCode() == 404) return sdk::Fail(notFound(label));
    if (!outcome) return sdk::Fail(*outcome.error);
    return {};
  }

  sdk::Result<models::ServiceOffering> FindByName(std::string_view label) override {
    std::optional<models::ServiceOffering> found;
    auto outcome = client_->GetPaginated<ServiceOfferingResource>(
        serviceListPath(label), [&](ServiceOfferingResource&& resource) {
          found = ToModel(resource);
          return false;
        });
    if (!outcome) return sdk::Fail(*outcome.error);
    if (found) return std::move(*found);
    return sdk::Fail(notFound(label));
  }

  sdk::Result<> Walk(Fields fields, const std::function<void(models::ServiceOffering&&)>& take,
                     const ListProgress& progress) override {
    using Unkept = sdk::json::Unkept<std::string>;
    using UnkeptList = sdk::json::Unkept<std::vector<std::string>>;
    switch (fields) {
      case Fields::kAll:
        return walk<ServiceOfferingResource>(take, progress);
      case Fields::kListing:
        return walk<BasicServiceOfferingResource<Unkept, UnkeptList, Unkept>>(take, progress);
      case Fields::kListingWithDescriptions:
        return walk<BasicServiceOfferingResource<Unkept, UnkeptList, std::string>>(take, progress);
    }
    return {};
  }

 private:
  template <class R>
  sdk::Result<> walk(const std::function<void(models::ServiceOffering&&)>& take,
                     const ListProgress& progress) {
    size_t pages = 0, offerings = 0;
    models::ServiceOffering model;
    auto outcome = client_->GetAllPages<R>(
        serviceListPath(),
        [&](R&& resource) {
          ++offerings;
          fillModel(model, resource);
          take(std::move(model));
        },
        [&] {
          ++pages;
          if (progress) progress(pages, offerings);
        });
    if (!outcome) return sdk::Fail(*outcome.error);
    return {};
  }

  std::unique_ptr<Client> client_;
};

}  // namespace

models::ServiceOffering ToModel(const ServiceOfferingResource& resource) {
  models::ServiceOffering model;
  fillModel(model, resource);
  return model;
}

std::string serviceListPath() {
  return std::string(kServicesPath) + "?" +
         sdk::http::EncodeValues({{"inline-relations-depth", {"1"}}});
}

std::string serviceListPath(std::string_view label) {
  return std::string(kServicesPath) + "?" +
         sdk::http::EncodeValues(
             {{"inline-relations-depth", {"1"}}, {"q", {"label:" + std::string(label)}}});
}

std::unique_ptr<ServiceOfferings> NewServiceOfferings(sdk::plugin::PluginContext& context) {
  return NewServiceOfferings(NewConsoleClient(context));
}

std::unique_ptr<ServiceOfferings> NewServiceOfferings(std::unique_ptr<Client> client) {
  return std::make_unique<ConsoleServiceOfferings>(std::move(client));
}

}  // namespace plugin::api
