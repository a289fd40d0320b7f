// The catalog records the API layer hands to the commands: brokers, the broker
// description a user supplies, service offerings, template registry entries
// and the service named in a reload request.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace plugin::models {

// A broker as either service answered, in one shape for scripts: names and
// ids apart, and nullopt wherever the service said nothing (or null).
struct BrokerFacts {
  std::optional<std::string> Name;
  std::optional<std::string> Creator;  // the user's name, else the client's id
  std::optional<std::string> CreatorUserID;
  std::optional<std::string> CreatorClientID;
  std::optional<std::string> Organization;  // its name
  std::optional<std::string> OrganizationID;

  bool operator==(const BrokerFacts&) const = default;
};

// A service broker as the commands show it.
struct ServiceBroker {
  std::string Name;
  std::string Creator;       // formatted for display
  std::string Organization;  // formatted for display; empty when none
  BrokerFacts Answered;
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

// A service offering as the commands show it. A field is nullopt when the
// console did not say it (or said null): "" and false are what it said.
struct ServiceOffering {
  std::optional<std::string> GUID;
  std::optional<std::string> Created;
  std::optional<std::string> Updated;
  std::optional<std::string> Label;
  std::optional<std::string> Provider;
  std::optional<std::string> Version;
  std::optional<std::string> URL;
  std::optional<std::string> InfoURL;
  std::optional<std::string> DocumentURL;
  std::optional<std::string> ServiceBrokerGUID;
  std::optional<std::string> ServicePlansURL;
  std::optional<std::vector<std::string>> Tags;
  std::optional<std::vector<std::string>> Requires;
  std::optional<bool> IsActive;
  std::optional<bool> IsBindable;
  std::optional<bool> IsPlanUpdateable;
  std::optional<std::string> Description;
  std::optional<std::string> LongDescription;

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
