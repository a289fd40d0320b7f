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

// A field's value for the model, taken out of the resource; empty for a
// field that was not kept.
std::string kept(std::string& text) { return std::move(text); }
std::vector<std::string> kept(std::vector<std::string>& texts) { return std::move(texts); }
template <class T>
T kept(sdk::json::Unkept<T>&) {
  return T{};
}

// ToModel for a resource read whole or for a list table.
template <class Text, class Texts, class Described>
models::ServiceOffering toModel(BasicServiceOfferingResource<Text, Texts, Described>&& resource) {
  auto& m = resource.Metadata;
  auto& e = resource.Entity;
  return models::ServiceOffering{
      .GUID = kept(m.GUID),
      .Created = std::move(m.Created),
      .Updated = std::move(m.Updated),
      .Label = std::move(e.Label),
      .Provider = std::move(e.Provider),
      .Version = std::move(e.Version),
      .URL = kept(e.URL),
      .InfoURL = kept(e.InfoURL),
      .DocumentURL = kept(e.DocumentURL),
      .ServiceBrokerGUID = kept(e.ServiceBrokerGUID),
      .ServicePlansURL = kept(e.ServicePlansURL),
      .Tags = kept(e.Tags),
      .Requires = kept(e.Requires),
      .IsActive = e.IsActive,
      .IsBindable = e.IsBindable,
      .IsPlanUpdateable = e.IsPlanUpdateable,
      .Description = kept(e.Description),
      .LongDescription = kept(e.LongDescription),
  };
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

// A name as one element of a request path. Escaped like every name; a name
// made only of dots would otherwise be read as "this folder" or "the folder
// above" when the path is cleaned, so its dots are escaped too.
std::string pathName(std::string_view name) {
  if (name == "." || name == "..") return name == "." ? "%2E" : "%2E%2E";
  return escape(name);
}

sdk::Error notFound(std::string_view label) {
  return errors::NewModelNotFoundError(
      i18n::T("Service offering '{{.Name}}' was not found.", {{"Name", std::string(label)}}));
}

class serviceOfferings final : public ServiceOfferings {
 public:
  explicit serviceOfferings(std::unique_ptr<Client> client) : client_(std::move(client)) {}

  sdk::Result<models::ServiceOffering> Create(const sdk::json::Value& description) override {
    OfferingAnswer answer;
    auto outcome = client_->Post("/services/newServiceOffering", description, answer);
    if (!outcome) return sdk::Fail(*outcome.error);
    return std::move(answer.offering);
  }

  sdk::Result<> DeleteByName(std::string_view label) override {
    // An empty path element would address the collection instead.
    if (label.empty()) return sdk::Fail(errors::ErrInvalidUsage());
    auto outcome = client_->Delete("/services/deleteServiceOffering/" + pathName(label));
    if (outcome.StatusCode() == 404) return sdk::Fail(notFound(label));
    if (!outcome) return sdk::Fail(*outcome.error);
    return {};
  }

  sdk::Result<models::ServiceOffering> FindByName(std::string_view label) override {
    std::optional<models::ServiceOffering> found;
    auto outcome = client_->GetPaginated<ServiceOfferingResource>(
        serviceListPath(label), [&](ServiceOfferingResource&& resource) {
          found = ToModel(std::move(resource));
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
    auto outcome = client_->GetAllPages<R>(
        serviceListPath(),
        [&](R&& resource) {
          ++offerings;
          take(toModel(std::move(resource)));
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

sdk::Result<std::vector<models::ServiceOffering>> ServiceOfferings::List(
    const ListProgress& progress) {
  std::vector<models::ServiceOffering> offerings;
  auto walked = Walk(
      Fields::kAll, [&](models::ServiceOffering&& o) { offerings.push_back(std::move(o)); },
      progress);
  if (!walked) return sdk::Fail(walked.error());
  return offerings;
}

models::ServiceOffering ToModel(ServiceOfferingResource&& resource) {
  return toModel(std::move(resource));
}

models::ServiceOffering ToModel(const ServiceOfferingResource& resource) {
  return ToModel(ServiceOfferingResource(resource));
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
  return std::make_unique<serviceOfferings>(std::move(client));
}

}  // namespace plugin::api
