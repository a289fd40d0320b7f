/*
 * Turns catalog operations into HTTP requests and their answers into entries, and also holds the
 * search text, the flattening of entry trees and the choice of the catalog's address. The
 * repository works through one client that it owns. Single entries are sent for and decoded
 * directly, while GetChildren and Search only prepare a first URL and leave the paging to collect.
 * Failures come back as results for the caller to handle, and Search flattens only once all pages
 * have arrived.
 */
#include "plugin/api/resource_catalog.h"

#include <cstdlib>

#include "plugin/api/endpoints.h"
#include "plugin/api/escape.h"
#include "plugin/api/services.h"
#include "plugin/client/pages.h"
#include "plugin/helpers/settings.h"
#include "sdk/http/url.h"

namespace plugin::api::resource_catalog {
namespace {

// An unset variable and an empty one both give "", so callers treat them alike.
std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Only leaves are moved to `out`; a parent's own data is dropped once its children are handled. A
// service with plans p1 (holding d1) and p2 yields d1, p2.
void flattenInto(Entry&& entry, std::vector<Entry>& out) {
  if (entry.Children.empty()) {
    out.push_back(std::move(entry));
    return;
  }
  for (Entry& child : entry.Children) flattenInto(std::move(child), out);
}

sdk::Error urlError(const sdk::Error& cause) {
  return sdk::Error("Error parsing URL: " + cause.Text());
}

// An empty ID would name the collection itself (".../v1/" cleans to
// ".../v1"), so it is refused before anything is sent.
sdk::Result<> requireID(const std::string& id) {
  if (id.empty()) return sdk::Fail("The catalog entry has no ID.");
  return {};
}

// Callers run requireID first. Colons and at signs stay readable: "a:b" gives "/api/v1/a:b".
std::string entryPath(const std::string& id) {
  return "/api/" + std::string(apiVersion) + "/" + escapePathName(id, ":@");
}

class CatalogClientRepository final : public ResourceCatalogRepository {
 public:
  explicit CatalogClientRepository(std::unique_ptr<client::PlatformClient> api_client)
      : apiClient_(std::move(api_client)) {}

  sdk::Result<Entry> DrillDown(const std::string& id, int depth, bool global) override {
    if (auto r = requireID(id); !r) return sdk::Fail(r.error());
    auto request = sdk::rest::GetRequest(apiClient_->URL(entryPath(id)));
    request.Query("include", "*");
    // Any negative depth asks for the whole subtree; 0 is sent as "0", which Get relies on.
    request.Query("depth", depth < 0 ? "*" : std::to_string(depth));
    if (global) request.Query("account", "global");
    Entry entry;
    if (auto outcome = apiClient_->Send(request, entry); !outcome) {
      return sdk::Fail(*outcome.error);
    }
    return entry;
  }

  sdk::Result<Entry> Get(const std::string& id, bool global) override {
    return DrillDown(id, 0, global);
  }

  sdk::Result<std::vector<Entry>> GetChildren(const std::string& id,
                                              const std::string& kind) override {
    if (auto r = requireID(id); !r) return sdk::Fail(r.error());
    // `kind` is appended as given, which keeps the "*" for all kinds literal in the path.
    auto url = sdk::http::ParseUrl(apiClient_->URL(entryPath(id) + "/" + kind));
    if (!url) return sdk::Fail(urlError(url.error()));
    // The query is set on the URL itself because collect takes a complete address, not a request.
    url->has_query = true;
    url->raw_query = sdk::http::EncodeValues({{"include", {"*"}}});
    return collect(url->String());
  }

  sdk::Result<> ReloadFromCF(const models::ServiceIdentification& body, bool global) override {
    std::string address = apiClient_->URL("/reload");
    // Parsed only as a check: the result is discarded and the request uses the original text.
    if (auto url = sdk::http::ParseUrl(address); !url) return sdk::Fail(urlError(url.error()));
    auto request = sdk::rest::NewRequest(std::move(address));
    request.Method("POST");
    if (global) request.Query("account", "global");
    request.Body(body);
    // No target is passed, so the reply's body is not decoded; only the outcome counts.
    if (auto outcome = apiClient_->Send(request); !outcome) return sdk::Fail(*outcome.error);
    return {};
  }

  sdk::Result<std::vector<Entry>> Search(const std::optional<SearchOption>& option, bool global,
                                         bool keep_tree) override {
    auto request = sdk::rest::GetRequest(apiClient_->URL("/api/" + std::string(apiVersion)));
    request.Query("include", "*");
    if (option) {
      if (!option->SortBy.empty()) request.Query("sort-by", option->SortBy);
      if (option->Desending) request.Query("descending", "true");
      // A query that is present is added even if its text is empty, unlike SortBy.
      if (option->Query) request.Query("q", option->Query->String());
    }
    if (global) request.Query("account", "global");
    // This request is built only for its encoded URL, which becomes the first page; collect does
    // the fetching.
    auto built = request.Build();
    if (!built) return sdk::Fail(built.error());
    auto entries = collect(built->url);
    if (!entries || keep_tree) return entries;
    return Flatten(std::move(*entries));
  }

  std::unique_ptr<ResourceCatalogRepository> Worker(client::Cancel cancel) override {
    return std::make_unique<CatalogClientRepository>(apiClient_->Worker(std::move(cancel)));
  }

 private:
  // Every element of the list at `url`, over all pages.
  sdk::Result<std::vector<Entry>> collect(const std::string& url) {
    std::vector<Entry> entries;
    // Returning true keeps the walk going. If a later page fails, the entries gathered so far are
    // discarded and only the error is returned.
    auto outcome = client::WalkPages<Entry>(*apiClient_, url, [&](Entry&& entry) {
      entries.push_back(std::move(entry));
      return true;
    });
    if (!outcome) return sdk::Fail(*outcome.error);
    return entries;
  }

  std::unique_ptr<client::PlatformClient> apiClient_;
};

}  // namespace

Query& Query::Keyword(std::string word) {
  keywords_.push_back(std::move(word));
  return *this;
}

Query& Query::Filter(std::string key, std::string value) {
  // A repeated key replaces the earlier value, and the map puts entries out in key order whatever
  // the order of calls.
  filter_.insert_or_assign(std::move(key), std::move(value));
  return *this;
}

// A string literal converts to bool more readily than to std::string; the const char* overload
// keeps literals from landing here.
Query& Query::Filter(std::string key, bool value) {
  return Filter(std::move(key), std::string(value ? "true" : "false"));
}

// A plain int is ambiguous between this overload and the bool one, so callers name the type, as in
// int64_t{2}.
Query& Query::Filter(std::string key, int64_t value) {
  return Filter(std::move(key), std::to_string(value));
}

std::string Query::String() const {
  std::string out;
  for (size_t i = 0; i < keywords_.size(); ++i) {
    if (i > 0) out += ' ';
    out += keywords_[i];
  }
  for (const auto& [key, value] : filter_) {
    // Added even when there are no keywords; the trimming below removes it, so " kind:plan"
    // becomes "kind:plan".
    out += ' ';
    out += key;
    out += ':';
    out += value;
  }
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  size_t first = out.find_first_not_of(kSpace);
  if (first == std::string::npos) return "";
  // For " padded " the first kept index is 1 and the last is 6, so 6 characters remain. Blanks
  // between words are untouched.
  return out.substr(first, out.find_last_not_of(kSpace) - first + 1);
}

std::vector<Entry> Flatten(std::vector<Entry> entries) {
  std::vector<Entry> leaves;
  for (Entry& entry : entries) flattenInto(std::move(entry), leaves);
  return leaves;
}

std::string ResourceCatalogEndpoint(sdk::plugin::PluginContext& context) {
  // Returned as given, without the normalising that the console and BSS endpoints get.
  if (std::string endpoint = env("RESOURCE_CATALOG_ENDPOINT"); !endpoint.empty()) return endpoint;
  std::string cloud = context.CloudName();
  if (cloud == "cirrova") return settings::ResourceCatalogURL();
  if (cloud == "staging") return settings::StagingResourceCatalogURL();
  return endpointOfSubdomain(context.APIEndpoint(), "resource-catalog");
}

std::unique_ptr<ResourceCatalogRepository> NewResourceCatalogRepository(
    std::unique_ptr<client::PlatformClient> api_client) {
  return std::make_unique<CatalogClientRepository>(std::move(api_client));
}

std::unique_ptr<ResourceCatalogRepository> NewResourceCatalogRepository(
    sdk::plugin::PluginContext& context) {
  return NewResourceCatalogRepository(
      NewResourceCatalogClient(ResourceCatalogEndpoint(context), context));
}

}  // namespace plugin::api::resource_catalog
