// The resource catalog's entry: one node of the catalog tree (a service, a
// plan, a deployment...) with its metadata, translated texts and, when the
// catalog sends them or a command fills them in, its children.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace plugin::api::resource_catalog {

struct Provider {
  std::string Name;
  std::string Email;
};

struct ServiceMetadata {
  bool Active = false;
  bool Bindable = false;
  bool Provisionable = false;
  std::string State;
};

struct PlanMetadata {
  bool Active = false;
  bool Bindable = false;
};

struct DeploymentMetadata {
  std::string DeploymentID;
  std::string Location;
};

struct AliasMetadata {
  std::string PlanID;
  std::string Type;
};

struct Metadata {
  ServiceMetadata Service;
  PlanMetadata Plan;
  DeploymentMetadata Deployment;
  AliasMetadata Alias;
  bool RCCompatible = false;
  std::string OriginalName;
};

struct OverviewI18n {
  std::string DisplayName;
  std::string Description;
  std::string LongDespcription;
};

// Translated display texts keyed by language code ("en", "de"...).
using OverviewUI = std::map<std::string, OverviewI18n>;

struct Image {
  std::string Image;
};

struct Entry {
  std::string ID;  // may hold several parts separated by ":"
  std::string Name;
  std::string Kind;  // "service", "iaas", "plan", "favor", "deployment"...
  resource_catalog::Provider Provider;
  bool Group = false;
  std::vector<std::string> Tags;
  resource_catalog::Metadata Metadata;
  std::vector<Entry> Children;
  resource_catalog::OverviewUI OverviewUI;
  std::string ParentID;
  resource_catalog::Image Images;

  // The type of service broker the entry stands for: 2 when it is marked
  // rc_compatible, 1 otherwise.
  int GetBrokerType() const { return Metadata.RCCompatible ? 2 : 1; }
};

// JSON field tables; keys not listed are ignored when reading.
inline void VisitFields(Provider& r, auto&& field) {
  field("name", r.Name);
  field("email", r.Email);
}
inline void VisitFields(ServiceMetadata& r, auto&& field) {
  field("active", r.Active);
  field("bindable", r.Bindable);
  field("provisionable", r.Provisionable);
  field("state", r.State);
}
inline void VisitFields(PlanMetadata& r, auto&& field) {
  field("active", r.Active);
  field("bindable", r.Bindable);
}
inline void VisitFields(DeploymentMetadata& r, auto&& field) {
  field("deployment_id", r.DeploymentID);
  field("location", r.Location);
}
inline void VisitFields(AliasMetadata& r, auto&& field) {
  field("plan_id", r.PlanID);
  field("type", r.Type);
}
inline void VisitFields(Metadata& r, auto&& field) {
  field("service", r.Service);
  field("plan", r.Plan);
  field("deployment", r.Deployment);
  field("alias", r.Alias);
  field("rc_compatible", r.RCCompatible);
  field("original_name", r.OriginalName);
}
inline void VisitFields(OverviewI18n& r, auto&& field) {
  field("display_name", r.DisplayName);
  field("description", r.Description);
  field("long_description", r.LongDespcription);
}
inline void VisitFields(Image& r, auto&& field) { field("image", r.Image); }
inline void VisitFields(Entry& r, auto&& field) {
  field("id", r.ID);
  field("name", r.Name);
  field("kind", r.Kind);
  field("provider", r.Provider);
  field("group", r.Group);
  field("tags", r.Tags);
  field("metadata", r.Metadata);
  field("children", r.Children);
  field("overview_ui", r.OverviewUI);
  field("parent_id", r.ParentID);
  field("images", r.Images);
}

// The leaves of the entries, in depth-first order: an entry without children
// stands for itself, an entry with children is replaced by the leaves below
// it.
std::vector<Entry> Flatten(std::vector<Entry> entries);

}  // namespace plugin::api::resource_catalog
