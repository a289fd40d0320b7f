// The host CLI's two configuration files as records: CVConfigData (the host's
// own file) and CFConfigData (its Cloud Foundry file), their file form, and
// the raw map that keeps every key of the file, known or not.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/configuration/models.h"
#include "sdk/configuration/persistor.h"
#include "sdk/json/record.h"
#include "sdk/json/value.h"

namespace sdk::configuration {

// A file's complete top-level object. Written with two-space indentation and
// the keys of every object in ascending byte order.
class RawConfig final : public DataInterface {
 public:
  json::Object map;

  sdk::Result<std::string> Marshal() override;
  // Replaces the map by the document's object; null gives an empty map; any
  // other top level fails.
  sdk::Result<> Unmarshal(std::string_view bytes) override;
};

struct CVConfigData final : public DataInterface {
  std::string ConsoleEndpoint;
  std::string Region;
  std::string RegionID;
  std::string RegionType;
  std::string IAMEndpoint;
  std::string IAMID;
  std::string IAMToken;
  std::string IAMRefreshToken;
  configuration::Account Account;
  configuration::ResourceGroup ResourceGroup;
  std::optional<std::vector<configuration::PluginRepo>> PluginRepos;
  std::string Locale;
  std::string Trace;
  std::string ColorEnabled;
  int64_t HTTPTimeout = 0;  // seconds; the host writes any integer
  std::string CLIInfoEndpoint;
  bool CheckCLIVersionDisabled = false;
  bool UsageStatsDisabled = false;

  RawConfig raw;

  // The record form: every field in order, indented, no trailing newline.
  sdk::Result<std::string> Marshal() override;
  // Keys match ignoring letter case; unknown keys are skipped but kept in
  // raw; a known key of the wrong type fails and changes nothing.
  sdk::Result<> Unmarshal(std::string_view bytes) override;
};

struct CFConfigData final : public DataInterface {
  int ConfigVersion = 0;
  std::string Target;
  std::string APIVersion;
  std::string AuthorizationEndpoint;
  std::string LoggregatorEndpoint;
  std::string DopplerEndpoint;
  std::string UaaEndpoint;
  std::string RoutingAPIEndpoint;
  std::string AccessToken;
  std::string RefreshToken;
  std::string UAAOAuthClient;
  std::string UAAOAuthClientSecret;
  std::string SSHOAuthClient;
  configuration::OrganizationFields OrganizationFields;
  configuration::SpaceFields SpaceFields;
  bool SSLDisabled = false;
  uint64_t AsyncTimeout = 0;
  std::string Trace;
  std::string ColorEnabled;
  std::string Locale;
  std::optional<std::vector<configuration::PluginRepo>> PluginRepos;
  std::string MinCLIVersion;
  std::string MinRecommendedCLIVersion;

  RawConfig raw;

  static constexpr int kVersion = 3;

  // Sets ConfigVersion to 3, then writes the record form.
  sdk::Result<std::string> Marshal() override;
  // As CVConfigData; a file whose "ConfigVersion" is not 3 reads as an
  // entirely empty record with an empty raw map.
  sdk::Result<> Unmarshal(std::string_view bytes) override;
};

// Records of a new repository: empty, except "UAAOAuthClient" "cf"; the
// default plug-in repository list goes in only when the file does not exist.
CVConfigData NewCVConfigData(bool file_exists);
CFConfigData NewCFConfigData(bool file_exists);

void VisitFields(configuration::Account& r, auto&& field) {
  field("GUID", r.GUID);
  field("Name", r.Name);
  field("Owner", r.Owner);
}

void VisitFields(configuration::ResourceGroup& r, auto&& field) {
  field("GUID", r.GUID);
  field("Name", r.Name);
  field("State", r.State);
  field("Default", r.Default);
  field("QuotaID", r.QuotaID);
}

void VisitFields(configuration::PluginRepo& r, auto&& field) {
  field("Name", r.Name);
  field("URL", r.URL);
}

void VisitFields(configuration::QuotaFields& r, auto&& field) {
  field("guid", r.GUID, json::Omit::kEmpty);
  field("name", r.Name);
  field("memory_limit", r.MemoryLimitInMB);
  field("instance_memory_limit", r.InstanceMemoryLimitInMB);
  field("total_routes", r.RoutesLimit);
  field("total_services", r.ServicesLimit);
  field("non_basic_services_allowed", r.NonBasicServicesAllowed);
  field("app_instance_limit", r.AppInstanceLimit);
}

void VisitFields(configuration::OrganizationFields& r, auto&& field) {
  field("GUID", r.GUID);
  field("Name", r.Name);
  field("QuotaDefinition", r.QuotaDefinition);
}

void VisitFields(configuration::SpaceFields& r, auto&& field) {
  field("GUID", r.GUID);
  field("Name", r.Name);
  field("AllowSSH", r.AllowSSH);
}

void VisitFields(CVConfigData& r, auto&& field) {
  field("ConsoleEndpoint", r.ConsoleEndpoint);
  field("Region", r.Region);
  field("RegionID", r.RegionID);
  field("RegionType", r.RegionType);
  field("IAMEndpoint", r.IAMEndpoint);
  field("IAMID", r.IAMID);
  field("IAMToken", r.IAMToken);
  field("IAMRefreshToken", r.IAMRefreshToken);
  field("Account", r.Account);
  field("ResourceGroup", r.ResourceGroup);
  field("PluginRepos", r.PluginRepos);
  field("Locale", r.Locale);
  field("Trace", r.Trace);
  field("ColorEnabled", r.ColorEnabled);
  field("HTTPTimeout", r.HTTPTimeout);
  field("CLIInfoEndpoint", r.CLIInfoEndpoint);
  field("CheckCLIVersionDisabled", r.CheckCLIVersionDisabled);
  field("UsageStatsDisabled", r.UsageStatsDisabled);
}

void VisitFields(CFConfigData& r, auto&& field) {
  field("ConfigVersion", r.ConfigVersion);
  field("Target", r.Target);
  field("APIVersion", r.APIVersion);
  field("AuthorizationEndpoint", r.AuthorizationEndpoint);
  field("LoggregatorEndpoint", r.LoggregatorEndpoint);
  field("DopplerEndpoint", r.DopplerEndpoint);
  field("UaaEndpoint", r.UaaEndpoint);
  field("RoutingAPIEndpoint", r.RoutingAPIEndpoint);
  field("AccessToken", r.AccessToken);
  field("RefreshToken", r.RefreshToken);
  field("UAAOAuthClient", r.UAAOAuthClient);
  field("UAAOAuthClientSecret", r.UAAOAuthClientSecret);
  field("SSHOAuthClient", r.SSHOAuthClient);
  field("OrganizationFields", r.OrganizationFields);
  field("SpaceFields", r.SpaceFields);
  field("SSLDisabled", r.SSLDisabled);
  field("AsyncTimeout", r.AsyncTimeout);
  field("Trace", r.Trace);
  field("ColorEnabled", r.ColorEnabled);
  field("Locale", r.Locale);
  field("PluginRepos", r.PluginRepos);
  field("MinCLIVersion", r.MinCLIVersion);
  field("MinRecommendedCLIVersion", r.MinRecommendedCLIVersion);
}

}  // namespace sdk::configuration
