// What the sandbox platform holds in memory: service brokers, public service
// offerings, the template registry and the resource catalog tree, with the
// fixed content every run starts with and the generated bulk content.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "sdk/json/value.h"
#include "tools/sandbox/options.h"

namespace sandbox {

// The one user logged in to the sandbox and the account it works in.
struct Identity {
  std::string user_name;
  std::string email;
  std::string user_id;
  std::string iam_id;
  std::string account_id;      // billing account ("bss")
  std::string ims_account_id;  // infrastructure account ("ims")
  std::string account_name;
  std::string org_name;
  std::string org_id;
};
const Identity& SandboxUser();

struct Broker {
  std::string guid;
  std::string name;
  std::string url;
  std::string org_name;
  std::string org_id;
  std::string creator_user_name;
  std::string creator_user_id;
  std::string creator_client_id;
  bool billing = true;
  bool syndication = true;
  // The description as last sent (credentials included; never answered).
  sdk::json::Object description;
};

struct Offering {
  std::string guid;
  std::string label;
  std::string created;
  std::string updated;
  std::string provider;
  std::string version;
  std::string url;
  std::string info_url;
  std::string documentation_url;
  std::vector<std::string> tags;
  std::vector<std::string> requires_;
  bool active = true;
  bool bindable = true;
  bool plan_updateable = false;
  std::string description;
  std::string long_description;
  std::string broker_guid;
  std::string json;  // the list resource ({"metadata", "entity"}), encoded once
};

// Renders `o.json` from the other fields.
void RenderOffering(Offering& o);
// The offering as its own record, keys named after the fields ("GUID",
// "Label", ...), as the console answers a creation.
sdk::json::Value OfferingRecord(const Offering& o);

struct CatalogEntry {
  std::string id;
  std::string name;
  std::string kind;
  std::string parent_id;
  std::string original_name;
  std::vector<std::string> tags;
  bool rc_compatible = false;
  std::string json;  // the entry without children, encoded
  std::vector<size_t> children;
};

struct Store {
  std::map<std::string, Broker> brokers;  // by name
  std::vector<Offering> offerings;        // in list order
  std::map<std::string, std::string> templates;
  std::vector<CatalogEntry> entries;  // parents before their children
  std::unordered_map<std::string, size_t> entry_index;
  uint64_t next_guid = 1;

  std::string NewGuid(std::string_view prefix);
  const CatalogEntry* FindEntry(const std::string& id) const;
  CatalogEntry* FindEntry(const std::string& id);
  // Adds an entry under its parent (none for a root) and returns its index.
  size_t AddEntry(CatalogEntry entry);
};

// The content a run starts with: fixed brokers, templates and catalog
// services, plus the generated offerings and services `options` asks for.
Store BuildStore(const Options& options);

// UTC time as "2024-01-01T00:00:00Z".
std::string FormatTime(int64_t unix_seconds);

}  // namespace sandbox
