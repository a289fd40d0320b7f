/*
 * Carries out the broker operations against either of two services behind one interface: BSS,
 * where each broker has a resource path, and the console, where each operation has an address.
 * NewServiceBrokers settles which one a command gets, from the environment or from a probe, and
 * hands the chosen implementation a client that it owns from then on. Create and Update share one
 * helper that sends the request and extracts the warnings. Lookups and deletes test for a 404
 * before the general failure, so that a missing broker gets the not-found error and not the
 * client's own.
 */
#include "plugin/api/service_brokers.h"

#include <cstdlib>
#include <string_view>
#include <utility>

#include "plugin/api/escape.h"
#include "plugin/errors/errors.h"
#include "plugin/i18n/i18n.h"
#include "sdk/rest/request.h"

namespace plugin::api {
namespace {

// Create posts to this path as it stands; brokerPath() appends "/" and the escaped name to address
// one broker.
constexpr std::string_view kBSSBrokers = "/crv/provisioning/catalog/v2/serviceBrokers";
// Upper bound on the GET /info requests of one isBSSEnabled() call, which turns the client's own
// retries off so that the two do not multiply.
constexpr int kProbeAttempts = 2;

sdk::Error notFound(const std::string& name) {
  return errors::NewModelNotFoundError(
      i18n::T("Service broker '{{.Name}}' was not found.", {{"Name", name}}));
}

// Both deletes send this body, {"name":"b"} for a broker called b. The console learns the name
// from nothing else, while BSS also gets it in the path.
sdk::json::Value nameBody(const std::string& name) {
  return sdk::json::Value(sdk::json::Object{{"name", sdk::json::Value(name)}});
}

// Sends `request` and returns the warnings of the answer.
sdk::Result<std::vector<std::string>> sendForWarnings(PlatformClient& client,
                                                      sdk::rest::Request& request) {
  WarningResponse answer;
  auto outcome = client.Send(request, answer);
  if (!outcome) return sdk::Fail(*outcome.error);
  // The move is needed because a member of a local is not moved implicitly on return; without it
  // the whole list would be copied.
  return std::move(answer.Warnings);
}

// The query of create and update; the request encodes it in ascending key
// order.
void addUpdateQuery(sdk::rest::Request& request, bool no_syndication, bool allow_rename) {
  // The first flag is inverted on the wire: no_syndication set sends syndication=false. A flag
  // that is off adds nothing, so with both off there is no query, and with both on it reads
  // allowRename=true&syndication=false.
  if (no_syndication) request.Query("syndication", "false");
  if (allow_rename) request.Query("allowRename", "true");
}

class BSSServiceBrokers final : public ServiceBrokers {
 public:
  explicit BSSServiceBrokers(std::unique_ptr<PlatformClient> client) : client_(std::move(client)) {}

  sdk::Result<std::vector<std::string>> Create(const sdk::json::Object& description,
                                               bool no_billing) override {
    auto request = sdk::rest::PostRequest(client_->URL(kBSSBrokers));
    // Sent only when billing is declined; otherwise the parameter is left out, not sent as
    // "false".
    if (no_billing) request.Query("noBSSProxy", "true");
    request.Body(sdk::json::Value(description));
    return sendForWarnings(*client_, request);
  }

  sdk::Result<> DeleteByName(const std::string& name) override {
    auto request = sdk::rest::DeleteRequest(client_->URL(brokerPath(name)));
    request.Body(nameBody(name));
    auto outcome = client_->Send(request);
    if (outcome.StatusCode() == 404) return sdk::Fail(notFound(name));
    if (!outcome) return sdk::Fail(*outcome.error);
    return {};
  }

  sdk::Result<models::ServiceBroker> FindByName(const std::string& name) override {
    BSSServiceBroker broker;
    auto outcome = client_->Get(brokerPath(name), broker);
    if (outcome.StatusCode() == 404) return sdk::Fail(notFound(name));
    if (!outcome) return sdk::Fail(*outcome.error);
    const auto& by = broker.CreatedBy;
    // Unset and empty user names count alike for the display. User "u" with id "1" shows as
    // "u(1)", and without an id as "u()"; with no user the bare client id is shown, or nothing if
    // that is unset too.
    const std::string user = by.UserName.value_or("");
    models::ServiceBroker model;
    model.Name = broker.Name.value_or("");
    // The table shows the user with their id, else the client.
    if (!user.empty()) {
      model.Creator = user + "(" + by.UserID.value_or("") + ")";
    } else {
      model.Creator = by.ClientID.value_or("");
    }
    if (!broker.OrgName.value_or("").empty()) {
      // The dereference is covered by the condition, since an unset name would have read as empty.
      // Organization "o" with id "1" shows as "o(1)"; without a name the id is not shown at all.
      model.Organization = *broker.OrgName + "(" + broker.OrgID.value_or("") + ")";
    }
    // Keeps the optionals, so that a field left out can be told from an empty one, which the
    // display strings above cannot show. Creator takes the client id only when there is one and
    // the user name is unset or empty: user_name "" with client_id "c" gives "c", but without a
    // client id it stays "" and does not become unset.
    model.Answered = {.Name = broker.Name,
                      .Creator = !user.empty() || !by.ClientID ? by.UserName : by.ClientID,
                      .CreatorUserID = by.UserID,
                      .CreatorClientID = by.ClientID,
                      .Organization = broker.OrgName,
                      .OrganizationID = broker.OrgID};
    return model;
  }

  sdk::Result<std::vector<std::string>> Update(const std::string& name,
                                               const sdk::json::Object& description,
                                               bool no_syndication, bool allow_rename) override {
    // The current name travels in the path alone and the description goes out unchanged, unlike in
    // the console's Update, which has to add the name to the body.
    auto request = sdk::rest::NewRequest(client_->URL(brokerPath(name)));
    request.Method("PUT");
    addUpdateQuery(request, no_syndication, allow_rename);
    request.Body(sdk::json::Value(description));
    return sendForWarnings(*client_, request);
  }

 private:
  // Expects the raw name and escapes it here, so callers must not escape it beforehand.
  static std::string brokerPath(const std::string& name) {
    return std::string(kBSSBrokers) + "/" + escapePathName(name);
  }

  std::unique_ptr<PlatformClient> client_;
};

// There is no resource path per broker here: only the lookup carries the name in its address,
// while delete and update put it in the body.
class ConsoleServiceBrokers final : public ServiceBrokers {
 public:
  explicit ConsoleServiceBrokers(std::unique_ptr<PlatformClient> client)
      : client_(std::move(client)) {}

  sdk::Result<std::vector<std::string>> Create(const sdk::json::Object& description,
                                               bool no_billing) override {
    auto request = sdk::rest::PostRequest(client_->URL("/services/newServiceBroker"));
    if (no_billing) request.Query("noBSSProxy", "true");
    request.Body(sdk::json::Value(description));
    return sendForWarnings(*client_, request);
  }

  sdk::Result<> DeleteByName(const std::string& name) override {
    // The deletion is a PUT to an address of its own, with the broker named in the body.
    auto outcome = client_->Put("/services/deleteServiceBroker", nameBody(name));
    if (outcome.StatusCode() == 404) return sdk::Fail(notFound(name));
    if (!outcome) return sdk::Fail(*outcome.error);
    return {};
  }

  sdk::Result<models::ServiceBroker> FindByName(const std::string& name) override {
    ConsoleServiceBroker broker;
    auto outcome = client_->Get("/services/getServiceBrokerInfo/" + escapePathName(name), broker);
    // The console answers a missing broker in more than one way; whatever
    // it answers that is not an existing broker is reported as not found.
    // Without an answer (the console unreachable, the login expired) nothing
    // is known about the broker: that failure is reported as it is.
    if (!outcome && (outcome.StatusCode() == 0 || outcome.StatusCode() == 401)) {
      return sdk::Fail(*outcome.error);
    }
    // Exists is false until an answer sets it, so a 200 with just {"name":"b"} is not found, and
    // so is a 500 whose body says nothing of the broker.
    if (outcome.StatusCode() == 404 || !broker.Exists) return sdk::Fail(notFound(name));
    // Left for a failure other than those above that still set Exists to true.
    if (!outcome) return sdk::Fail(*outcome.error);
    // The console's record has no separate ids for user, client or organization, so those stay
    // unset and the creator and organization are shown without the "(id)" that BSS brokers get.
    return models::ServiceBroker{.Name = broker.Name.value_or(""),
                                 .Creator = broker.CreatorID.value_or(""),
                                 .Organization = broker.Organization.value_or(""),
                                 .Answered = {.Name = broker.Name,
                                              .Creator = broker.CreatorID,
                                              .CreatorUserID = std::nullopt,
                                              .CreatorClientID = std::nullopt,
                                              .Organization = broker.Organization,
                                              .OrganizationID = std::nullopt}};
  }

  sdk::Result<std::vector<std::string>> Update(const std::string& name,
                                               const sdk::json::Object& description,
                                               bool no_syndication, bool allow_rename) override {
    // The console finds the broker by the name in the body.
    sdk::json::Object body = description;
    // Added to a copy, so the caller's description is untouched. The description's own "name"
    // remains free for the new name: renaming a to b sends originalName "a" beside name "b".
    body.Set("originalName", sdk::json::Value(name));
    auto request = sdk::rest::NewRequest(client_->URL("/services/updateServiceBroker"));
    request.Method("PUT");
    addUpdateQuery(request, no_syndication, allow_rename);
    request.Body(sdk::json::Value(std::move(body)));
    return sendForWarnings(*client_, request);
  }

 private:
  std::unique_ptr<PlatformClient> client_;
};

}  // namespace

bool isBSSEnabled(sdk::plugin::PluginContext& context) {
  const char* choice = std::getenv("SERVICE_BROKER_ENDPOINT");
  // getenv returns null for an unset variable, and a string_view must not be built from null. The
  // comparison is case-sensitive, so "bss" goes on to the probe.
  std::string_view chosen = choice ? choice : "";
  if (chosen == "BSS") return true;
  if (chosen == "ACE") return false;
  // The probe's attempts are its own (an answer it cannot read counts as a
  // failed one): each is sent once.
  client::Service service = BSSService(context);
  // Has to be set before the service is moved into the client below.
  service.retries = false;
  PlatformClient client(std::move(service), context);
  for (int attempt = 0; attempt < kProbeAttempts; ++attempt) {
    // Fresh for each attempt, so that nothing a failed decode left behind counts in the next one.
    BSSInfo info;
    // A decoded answer ends the loop even when it says false, which is also what an answer without
    // "supports" gives, as the flag starts false.
    if (client.Get("/info", info)) return info.Supports.ServiceBrokerCli;
  }
  return false;
}

std::unique_ptr<ServiceBrokers> NewBSSServiceBrokers(std::unique_ptr<PlatformClient> client) {
  return std::make_unique<BSSServiceBrokers>(std::move(client));
}

std::unique_ptr<ServiceBrokers> NewConsoleServiceBrokers(std::unique_ptr<PlatformClient> client) {
  return std::make_unique<ConsoleServiceBrokers>(std::move(client));
}

std::unique_ptr<ServiceBrokers> NewServiceBrokers(sdk::plugin::PluginContext& context) {
  // Making the choice may itself send requests, so this call can wait on the network before an
  // operation runs. The probe's client is not reused; the operations get one of their own.
  if (isBSSEnabled(context)) return NewBSSServiceBrokers(NewBSSCatalogClient(context));
  return NewConsoleServiceBrokers(NewConsoleClient(context));
}

}  // namespace plugin::api
