// Hostile answers of the console and BSS services, read by the real
// operations: brokers of both services (show, create, update, delete), the
// BSS information resource, the pages of the service offering list (followed
// through their next_url links), offering show and delete, the template
// registry map and its registration, and the error bodies of both services.
// Whatever the answers hold: no crash, every failure has a text, every request
// stays under the service's endpoint, and no walk outlasts its answers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/canned_answers.h"
#include "plugin/api/service_brokers.h"
#include "plugin/api/service_offerings.h"
#include "plugin/api/services.h"
#include "plugin/api/templates.h"

namespace {

using fuzzing::expect;

constexpr std::string_view kConsole = "http://console.invalid/rest";
constexpr std::string_view kBSS = "http://bss.invalid";

const std::vector<std::string_view> kOperations = {
    "bss-broker-show",       "bss-broker-create",     "bss-broker-update",
    "bss-broker-delete",     "console-broker-show",   "console-broker-create",
    "console-broker-update", "console-broker-delete", "bss-info",
    "offerings-list",        "offering-show",         "offering-delete",
    "templates-list",        "template-register",     "template-deregister",
};

// A failure must say something.
template <class T>
void check(const sdk::Result<T>& result) {
  if (!result) expect(!result.error().Text().empty());
}

sdk::json::Object description() {
  return sdk::json::Object{{"name", sdk::json::Value("b")},
                           {"broker_url", sdk::json::Value("https://broker.invalid")}};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // One request at a time: the script's answers go to the requests in order.
  setenv("OFFERWRIGHT_MAX_IN_FLIGHT", "1", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto script = fuzzing::ParseScript(std::string_view(reinterpret_cast<const char*>(data), size),
                                     kOperations);
  size_t answers = script.answers.size();
  auto transport = std::make_shared<fuzzing::CannedTransport>(std::move(script.answers));
  std::string_view operation = kOperations[script.operation];
  bool bss = operation.starts_with("bss-");
  std::string endpoint(bss ? kBSS : kConsole);

  auto& context = fuzzing::Context();
  plugin::client::Service service = plugin::api::BSSService(context);
  service.endpoint = endpoint;
  service.on_error = bss ? plugin::api::BSSErrorHandler : plugin::api::ConsoleErrorHandler;
  service.sender = fuzzing::CannedClient(transport);
  auto client = std::make_unique<plugin::api::PlatformClient>(std::move(service), context);

  if (operation == "bss-info") {
    plugin::api::BSSInfo info;
    auto outcome = client->Get("/info", info);
    if (!outcome) expect(!outcome.error->Text().empty());
  } else if (operation.ends_with("-broker-show") || operation.ends_with("-broker-create") ||
             operation.ends_with("-broker-update") || operation.ends_with("-broker-delete")) {
    auto brokers = bss ? plugin::api::NewBSSServiceBrokers(std::move(client))
                       : plugin::api::NewConsoleServiceBrokers(std::move(client));
    if (operation.ends_with("show")) {
      check(brokers->FindByName("b"));
    } else if (operation.ends_with("create")) {
      check(brokers->Create(description(), true));
    } else if (operation.ends_with("update")) {
      check(brokers->Update("b", description(), true, true));
    } else {
      check(brokers->DeleteByName("b"));
    }
  } else if (operation.starts_with("offering")) {
    auto offerings = plugin::api::NewServiceOfferings(std::move(client));
    if (operation == "offerings-list") {
      size_t pages_told = 0;
      auto walked = offerings->Walk([](plugin::models::ServiceOffering&&) {},
                                    [&](size_t pages, size_t) { pages_told = pages; });
      check(walked);
      expect(pages_told <= answers);
    } else if (operation == "offering-show") {
      check(offerings->FindByName("label"));
    } else {
      check(offerings->DeleteByName("label"));
    }
  } else {
    auto templates = plugin::api::NewTemplates(std::move(client));
    if (operation == "templates-list") {
      check(templates->Registries());
    } else if (operation == "template-register") {
      check(templates->Register("t", "https://template.invalid/t.json"));
    } else {
      check(templates->Deregister("t"));
    }
  }

  // Requests carry the user's token: none may leave the service's endpoint,
  // and no walk asks for more than was answered (plus the one that failed).
  expect(transport->URLs().size() <= answers + 1);
  for (const std::string& url : transport->URLs()) {
    expect(url.starts_with(endpoint + "/") || url == endpoint);
  }

  // The error bodies of both services, read directly as well.
  std::string_view body(reinterpret_cast<const char*>(data), size);
  expect(!plugin::api::ConsoleErrorHandler({500, std::string(body), ""}).Text().empty());
  expect(!plugin::api::BSSErrorHandler({503, std::string(body), ""}).Text().empty());
  return 0;
}
