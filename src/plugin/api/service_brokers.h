// Service brokers on either of the two services that keep them, the BSS
// provisioning catalog or the console: show, create, update and delete, the
// records each service answers with, and the choice between the two (the
// environment, else a probe of the BSS information resource).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugin/api/services.h"
#include "plugin/models/models.h"
#include "sdk/common/error.h"
#include "sdk/json/value.h"
#include "sdk/plugin/plugin_context.h"

namespace plugin::api {

// Who created a broker, as BSS reports it; a field is unset when BSS left
// it out or wrote null.
struct CreatedBy {
  std::optional<std::string> UserName;
  std::optional<std::string> UserID;
  std::optional<std::string> ClientID;
};
void VisitFields(CreatedBy& r, auto&& field) {
  field("user_name", r.UserName);
  field("user_id", r.UserID);
  field("client_id", r.ClientID);
}

// A broker as BSS returns it (unset fields as in CreatedBy).
struct BSSServiceBroker {
  std::optional<std::string> Name;
  api::CreatedBy CreatedBy;
  std::optional<std::string> OrgName;
  std::optional<std::string> OrgID;
};
void VisitFields(BSSServiceBroker& r, auto&& field) {
  field("name", r.Name);
  field("created_by", r.CreatedBy);
  field("owningOrganization", r.OrgName);
  field("owningOrgId", r.OrgID);
}

// A broker as the console returns it (unset fields as in CreatedBy). Its
// "creatorId" holds the creator's name, as BSS's "user_name" does.
struct ConsoleServiceBroker {
  std::optional<std::string> Name;
  std::optional<std::string> CreatorID;
  std::optional<std::string> Organization;
  bool Exists = false;
};
void VisitFields(ConsoleServiceBroker& r, auto&& field) {
  field("name", r.Name);
  field("creatorId", r.CreatorID);
  field("owningOrg", r.Organization);
  field("broker_exists", r.Exists);
}

// The answer to create and update on both services.
struct WarningResponse {
  std::vector<std::string> Warnings;
};
void VisitFields(WarningResponse& r, auto&& field) { field("warnings", r.Warnings); }

// What the BSS information resource says it supports.
struct SupportsMatrix {
  bool ServiceBrokerCli = false;
};
void VisitFields(SupportsMatrix& r, auto&& field) {
  field("service_broker_cli", r.ServiceBrokerCli);
}
struct BSSInfo {
  SupportsMatrix Supports;
};
void VisitFields(BSSInfo& r, auto&& field) { field("supports", r.Supports); }

// The broker operations. A description is the JSON object the user wrote; it
// is sent with its keys in ascending order and every number with the digits
// the user wrote. Names go into request paths escaped (see escapePathName()); the
// not-found error of every operation is a ModelNotFoundError reading
// "Service broker '<name>' was not found." with the name as given.
class ServiceBrokers {
 public:
  virtual ~ServiceBrokers() = default;

  // The warnings of the answer (none when it has no "warnings").
  virtual sdk::Result<std::vector<std::string>> Create(const sdk::json::Object& description,
                                                       bool no_billing) = 0;
  virtual sdk::Result<> DeleteByName(const std::string& name) = 0;
  virtual sdk::Result<models::ServiceBroker> FindByName(const std::string& name) = 0;
  // Updates the broker now called `name`; the description may rename it
  // when `allow_rename` is set.
  virtual sdk::Result<std::vector<std::string>> Update(const std::string& name,
                                                       const sdk::json::Object& description,
                                                       bool no_syndication, bool allow_rename) = 0;
};

// The BSS implementation when isBSSEnabled, else the console's.
std::unique_ptr<ServiceBrokers> NewServiceBrokers(sdk::plugin::PluginContext& context);

// SERVICE_BROKER_ENDPOINT "BSS" (exactly) chooses BSS, "ACE" the console;
// otherwise GET /info on the BSS endpoint, at most twice: the first answer
// that decodes decides (BSS when supports.service_broker_cli is true), and
// the console is chosen when neither does. Probe failures are not shown.
bool isBSSEnabled(sdk::plugin::PluginContext& context);

// The two implementations over a given API client (a BSS client for the
// first, a console client for the second).
std::unique_ptr<ServiceBrokers> NewBSSServiceBrokers(std::unique_ptr<PlatformClient> client);
std::unique_ptr<ServiceBrokers> NewConsoleServiceBrokers(std::unique_ptr<PlatformClient> client);

}  // namespace plugin::api
