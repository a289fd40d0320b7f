// Hostile answers of the resource catalog, read by the real repository: the
// pages of searches and child lists (followed through their "next" links),
// entries with their subtrees, the reload answer and the catalog's error
// bodies; then the verification rules and the service table over whatever
// tree came back. Whatever the answers hold: no crash, every failure has a
// text, no request leaves the catalog's origin (they carry the user's token),
// and no walk outlasts its answers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/canned_answers.h"
#include "plugin/api/resource_catalog.h"
#include "plugin/api/services.h"
#include "plugin/commands/service_metadata_verify.h"
#include "sdk/common/strings.h"
#include "sdk/http/url.h"

namespace {

using fuzzing::expect;
namespace rc = plugin::api::resource_catalog;

constexpr std::string_view kCatalog = "http://catalog.invalid";

const std::vector<std::string_view> kOperations = {
    "search", "search-tree", "drill-down", "get", "children", "reload", "verify",
};

template <class T>
void check(const sdk::Result<T>& result) {
  if (!result) expect(!result.error().Text().empty());
}

// What a command does with entries: the leaves, broker types, the verdict,
// the table and the JSON report of each service.
void use(const std::vector<rc::Entry>& entries) {
  for (const rc::Entry& leaf : rc::Flatten(entries)) (void)leaf.GetBrokerType();
  for (const rc::Entry& entry : entries) {
    auto verdict = plugin::commands::verifyService(entry);
    if (verdict.outcome == plugin::commands::Verdict::kFailed) expect(!verdict.problem.empty());
    (void)plugin::commands::reportJSON({plugin::commands::serviceDocument(entry, verdict)});
    (void)plugin::commands::serviceTable(entry, "de_DE");
    (void)plugin::commands::serviceTable(entry, "en_US");
  }
}

// The catalog's origin, whatever letter case or explicit port the link used.
bool onCatalog(const std::string& address) {
  auto url = sdk::http::ParseUrl(address);
  if (!url || url->scheme != "http" || !sdk::EqualFold(url->Hostname(), "catalog.invalid")) {
    return false;
  }
  std::string port = url->Port();
  size_t digits = port.find_first_not_of('0');
  return port.empty() || (digits != std::string::npos && port.substr(digits) == "80");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  unsetenv("RESOURCE_CATALOG_ENDPOINT");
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

  plugin::client::Service service =
      plugin::api::CatalogService(std::string(kCatalog), fuzzing::Context());
  service.sender = fuzzing::CannedClient(transport);
  auto client =
      std::make_unique<plugin::api::PlatformClient>(std::move(service), fuzzing::Context());
  auto repository = rc::NewResourceCatalogRepository(std::move(client));

  if (operation == "search" || operation == "search-tree") {
    rc::SearchOption option{.Query = rc::Query().Keyword("kind:service"), .SortBy = "name"};
    auto found = repository->Search(option, true, operation == "search-tree");
    check(found);
    if (found) use(*found);
  } else if (operation == "drill-down" || operation == "get") {
    auto entry = operation == "get" ? repository->Get("svc:plan", false)
                                    : repository->DrillDown("svc", -1, true);
    check(entry);
    if (entry) use({*entry});
  } else if (operation == "children") {
    auto children = repository->GetChildren("svc:plan", "*");
    check(children);
    if (children) use(*children);
  } else if (operation == "reload") {
    check(repository->ReloadFromCF({.ServiceName = "s", .ServiceID = "id"}, true));
  } else {
    // The verification command's road: a service found, then its children
    // and their deployments fetched.
    auto found = repository->Search(std::nullopt, false, true);
    check(found);
    if (found && !found->empty()) {
      auto filled = plugin::commands::fetchServiceChildren(*repository, found->front());
      check(filled);
      if (filled) use({*filled});
    }
  }

  expect(transport->URLs().size() <= answers + 1);
  for (const std::string& url : transport->URLs()) expect(onCatalog(url));

  // The catalog's error body, read directly as well.
  std::string body(reinterpret_cast<const char*>(data), size);
  expect(!plugin::api::ErrorFromResponse(500, body).Text().empty());
  return 0;
}
