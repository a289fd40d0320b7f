// The public service offerings served by the console: the service list as
// the console passes it through (pages of resources), its conversion to the
// ServiceOffering model, and the operations the offering commands use.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/api/services.h"
#include "plugin/models/models.h"
#include "sdk/common/error.h"
#include "sdk/json/value.h"
#include "sdk/plugin/plugin_context.h"

namespace plugin::api {

// The metadata block of one resource of the service list; a field is unset
// when the console left it out or wrote null.
struct Metadata {
  std::optional<std::string> GUID;
  std::optional<std::string> URL;
  std::optional<std::string> Created;
  std::optional<std::string> Updated;
};
void VisitFields(Metadata& r, auto&& field) {
  field("guid", r.GUID);
  field("url", r.URL);
  field("created_at", r.Created);
  field("updated_at", r.Updated);
}

// The entity block of one resource of the service list, unset fields as in
// Metadata.
struct ServiceOfferingEntity {
  std::optional<std::string> Label;
  std::optional<std::string> Provider;
  std::optional<std::string> URL;
  std::optional<std::string> InfoURL;
  std::optional<std::string> DocumentURL;
  std::optional<std::vector<std::string>> Tags;
  std::optional<std::vector<std::string>> Requires;
  std::optional<std::string> Version;
  std::optional<bool> IsActive;
  std::optional<bool> IsBindable;
  std::optional<bool> IsPlanUpdateable;
  std::optional<std::string> Description;
  std::optional<std::string> LongDescription;
  std::optional<std::string> ServiceBrokerGUID;
  std::optional<std::string> ServicePlansURL;
};
void VisitFields(ServiceOfferingEntity& r, auto&& field) {
  field("label", r.Label);
  field("provider", r.Provider);
  field("url", r.URL);
  field("info_url", r.InfoURL);
  field("documentation_url", r.DocumentURL);
  field("tags", r.Tags);
  field("requires", r.Requires);
  field("version", r.Version);
  field("active", r.IsActive);
  field("bindable", r.IsBindable);
  field("plan_updateable", r.IsPlanUpdateable);
  field("description", r.Description);
  field("ace_longDescription", r.LongDescription);
  field("service_broker_guid", r.ServiceBrokerGUID);
  field("service_plans_url", r.ServicePlansURL);
}

// One element of the service list.
struct ServiceOfferingResource {
  api::Metadata Metadata;
  ServiceOfferingEntity Entity;
};
void VisitFields(ServiceOfferingResource& r, auto&& field) {
  field("metadata", r.Metadata);
  field("entity", r.Entity);
}

// The model of a resource: GUID and times from the metadata (its "url" is not
// used), everything else from the entity.
models::ServiceOffering ToModel(ServiceOfferingResource&& resource);

// Told after each page of a list walk: pages fetched and offerings read so
// far.
using ListProgress = std::function<void(size_t pages, size_t offerings)>;

class ServiceOfferings {
 public:
  virtual ~ServiceOfferings() = default;

  // Deletes the offering with this label; ModelNotFoundError ("Service
  // offering '<label>' was not found.") when the console answers 404.
  virtual sdk::Result<> DeleteByName(std::string_view label) = 0;
  // The first offering of the list filtered by label (the console's filter
  // decides; the label is not compared again), or ModelNotFoundError when the
  // filtered list is empty.
  virtual sdk::Result<models::ServiceOffering> FindByName(std::string_view label) = 0;
  // Every offering of every page, in the console's order, each handed to
  // `take` once its page is read, so that a long list need not be held
  // whole; a walk that fails may have handed some over. `progress`, when
  // set, is told after each page.
  virtual sdk::Result<> Walk(const std::function<void(models::ServiceOffering&&)>& take,
                             const ListProgress& progress) = 0;
};

// The offering operations over a new console client of `context`.
std::unique_ptr<ServiceOfferings> NewServiceOfferings(sdk::plugin::PluginContext& context);
// The same over a console client of the caller's (tests and fuzz targets
// give one pointed at their own server).
std::unique_ptr<ServiceOfferings> NewServiceOfferings(std::unique_ptr<PlatformClient> client);

// The first address of the service list: /v2/services?inline-relations-depth=1
// and, for a label filter, &q=label%3A<label> (form-encoded: spaces as "+").
std::string serviceListPath();
std::string serviceListPath(std::string_view label);

}  // namespace plugin::api
