// The small records of the host configuration: account, region, resource
// group, organisation with its quota, space, and plug-in repository.
#pragma once

#include <cstdint>
#include <string>

namespace sdk::configuration {

struct Account {
  std::string GUID;
  std::string Name;
  std::string Owner;
  friend bool operator==(const Account&, const Account&) = default;
};

// Not stored as an object: the view of the host file's "RegionID", "Region"
// and "RegionType".
struct Region {
  std::string ID;
  std::string Name;
  std::string Type;
  friend bool operator==(const Region&, const Region&) = default;
};

struct ResourceGroup {
  std::string GUID;
  std::string Name;
  std::string State;
  bool Default = false;
  std::string QuotaID;
  friend bool operator==(const ResourceGroup&, const ResourceGroup&) = default;
};

struct QuotaFields {
  std::string GUID;                      // "guid", left out when empty
  std::string Name;                      // "name"
  int64_t MemoryLimitInMB = 0;           // "memory_limit"
  int64_t InstanceMemoryLimitInMB = 0;   // "instance_memory_limit"
  int64_t RoutesLimit = 0;               // "total_routes"
  int64_t ServicesLimit = 0;             // "total_services"
  bool NonBasicServicesAllowed = false;  // "non_basic_services_allowed"
  int64_t AppInstanceLimit = 0;          // "app_instance_limit"
  friend bool operator==(const QuotaFields&, const QuotaFields&) = default;
};

struct OrganizationFields {
  std::string GUID;
  std::string Name;
  QuotaFields QuotaDefinition;
  friend bool operator==(const OrganizationFields&, const OrganizationFields&) = default;
};

struct SpaceFields {
  std::string GUID;
  std::string Name;
  bool AllowSSH = false;
  friend bool operator==(const SpaceFields&, const SpaceFields&) = default;
};

struct PluginRepo {
  std::string Name;
  std::string URL;
  friend bool operator==(const PluginRepo&, const PluginRepo&) = default;
};

}  // namespace sdk::configuration
