// The catalog records the API layer hands to the commands: brokers, the broker
// description a user supplies, service offerings, template registry entries
// and the service named in a reload request.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace plugin::models {

// What BSS says of a broker's creator and owner, as it answered: the parts
// the display fields are made of.
struct BSSBrokerOwner {
  std::string CreatorUserName;
  std::string CreatorUserID;
  std::string CreatorClientID;
  std::string OwningOrganization;
  std::string OwningOrgID;
};

// A service broker as the commands show it.
struct ServiceBroker {
  std::string Name;
  std::string Creator;       // formatted for display
  std::string Organization;  // formatted for display; empty when none
  // Only a broker kept by BSS has these; the console's answer has nothing
  // beyond the three fields above.
  std::optional<BSSBrokerOwner> BSS;
};

// One organization that may see a broker's services.
struct Visibility {
  std::string Orgnization;
};

// The broker description a user supplies as JSON to create and update.
struct ServiceBrokerParams {
  std::string Name;
  std::string URL;
  std::string AuthUsername;
  std::string AuthPassword;
  std::string Organization;
  bool IgnoreVisibilities = false;
  std::vector<Visibility> Visibilities;
};

// A service offering as the commands show it.
struct ServiceOffering {
  std::string GUID;
  std::string Created;
  std::string Updated;
  std::string Label;
  std::string Provider;
  std::string Version;
  std::string URL;
  std::string InfoURL;
  std::string DocumentURL;
  std::string ServiceBrokerGUID;
  std::string ServicePlansURL;
  std::vector<std::string> Tags;
  std::vector<std::string> Requires;
  bool IsActive = false;
  bool IsBindable = false;
  bool IsPlanUpdateable = false;
  std::string Description;
  std::string LongDescription;

  bool operator==(const ServiceOffering&) const = default;
};

// One entry of the template registry.
struct TemplateRegistry {
  std::string ID;
  std::string URL;
};

// Names one Cloud Foundry service in a reload request.
struct ServiceIdentification {
  std::string ServiceName;
  std::string ServiceID;
};

// JSON field tables of the records that travel as JSON.
inline void VisitFields(Visibility& r, auto&& field) { field("organization_name", r.Orgnization); }

inline void VisitFields(ServiceBrokerParams& r, auto&& field) {
  field("name", r.Name);
  field("broker_url", r.URL);
  field("auth_username", r.AuthUsername);
  field("auth_password", r.AuthPassword);
  field("owningOrganization", r.Organization);
  field("ignoreVisibilities", r.IgnoreVisibilities);
  field("visibilities", r.Visibilities);
}

inline void VisitFields(ServiceIdentification& r, auto&& field) {
  field("service_name", r.ServiceName);
  field("service_id", r.ServiceID);
}

}  // namespace plugin::models
