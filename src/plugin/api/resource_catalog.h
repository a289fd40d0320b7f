// The commands' view of the resource catalog: where it is, its query syntax,
// and the operations on its entries (search, fetch with subtree, children,
// reload of a Cloud Foundry service), spoken through the catalog's client.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/api/resource_catalog_entry.h"
#include "plugin/client/client.h"
#include "plugin/models/models.h"
#include "sdk/common/error.h"
#include "sdk/plugin/plugin_context.h"

namespace plugin::api::resource_catalog {

// The path segment of the catalog's API version.
inline constexpr std::string_view apiVersion = "v1";

// A search expression: keywords and filter entries.
class Query {
 public:
  // Appends a keyword; returns this query so that calls chain.
  Query& Keyword(std::string word);
  // Sets a filter entry (the value in its textual form).
  Query& Filter(std::string key, std::string value);
  Query& Filter(std::string key, const char* value) {
    return Filter(std::move(key), std::string(value));
  }
  Query& Filter(std::string key, bool value);
  Query& Filter(std::string key, int64_t value);

  // The keywords joined by blanks, then " key:value" for each filter entry,
  // with surrounding white space removed.
  std::string String() const;

 private:
  std::vector<std::string> keywords_;
  std::map<std::string, std::string> filter_;
};

struct SearchOption {
  std::optional<resource_catalog::Query> Query;  // "q" when present
  std::string SortBy;                            // "sort-by" when not empty
  bool Desending = false;                        // "descending=true" when set
};

class ResourceCatalogRepository {
 public:
  virtual ~ResourceCatalogRepository() = default;

  // The entry with its subtree down to `depth` levels (negative: all).
  virtual sdk::Result<Entry> DrillDown(const std::string& id, int depth, bool global) = 0;
  // The entry alone (depth 0).
  virtual sdk::Result<Entry> Get(const std::string& id, bool global) = 0;
  // Every child of the entry of `kind` ("*" for all kinds), over all pages.
  virtual sdk::Result<std::vector<Entry>> GetChildren(const std::string& id,
                                                      const std::string& kind) = 0;
  // Asks the catalog to read the named Cloud Foundry service again.
  virtual sdk::Result<> ReloadFromCF(const models::ServiceIdentification& body, bool global) = 0;
  // The entries the search finds over all pages: as received with
  // `keep_tree`, else flattened to their leaves.
  virtual sdk::Result<std::vector<Entry>> Search(const std::optional<SearchOption>& option,
                                                 bool global, bool keep_tree) = 0;

  // A repository for a worker fetching ahead (client::FetchAhead): a client
  // of its own (PlatformClient::Worker), whose exchanges are abandoned with
  // `cancel` when it is set.
  virtual std::unique_ptr<ResourceCatalogRepository> Worker(client::Cancel cancel) = 0;
};

// The repository over a catalog client of ResourceCatalogEndpoint(context).
std::unique_ptr<ResourceCatalogRepository> NewResourceCatalogRepository(
    sdk::plugin::PluginContext& context);
// The same over a client of the caller's.
std::unique_ptr<ResourceCatalogRepository> NewResourceCatalogRepository(
    std::unique_ptr<client::PlatformClient> api_client);

// RESOURCE_CATALOG_ENDPOINT when set and not empty; else the production or
// the staging catalog for the cloud names "cirrova" and "staging" (from the
// settings); else the "resource-catalog" sibling of the host API endpoint
// ("" when there is none).
std::string ResourceCatalogEndpoint(sdk::plugin::PluginContext& context);

}  // namespace plugin::api::resource_catalog
