// A host configuration in which every value is empty: tests derive from it
// and override the few values they care about.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sdk/configuration/core_config.h"

namespace testsupport {

// Holds no state, so a derived reader needs to override only what its test uses. The values are
// independent of each other: overriding APIEndpoint leaves HasAPIEndpoint false, and overriding
// IAMToken leaves IsLoggedIn false, so a test must override both where the code under test asks
// both. `override` makes the build fail here when a signature in the base class changes.
class EmptyReader : public sdk::configuration::Reader {
 public:
  std::string APIEndpoint() const override { return ""; }
  std::string APIVersion() const override { return ""; }
  // The return type is written with its full namespace because inside the class the plain name
  // means this method. The same holds for the other methods named like their type.
  sdk::configuration::Account Account() const override { return {}; }
  std::string AuthenticationEndpoint() const override { return ""; }
  std::string CLIInfoEndpoint() const override { return ""; }
  // False means that the check is not disabled. The same goes for IsSSLDisabled and
  // UsageStatsDisabled: the empty configuration leaves these things on.
  bool CheckCLIVersionDisabled() const override { return false; }
  std::string CloudName() const override { return ""; }
  std::string CloudType() const override { return ""; }
  // A string, not a bool, so an empty value can be told apart from both "true" and "false".
  std::string ColorEnabled() const override { return ""; }
  std::string ConsoleEndpoint() const override { return ""; }
  std::string DopplerEndpoint() const override { return ""; }
  int HTTPTimeout() const override { return 0; }
  bool HasAPIEndpoint() const override { return false; }
  bool HasAccount() const override { return false; }
  bool HasOrganization() const override { return false; }
  bool HasResourceGroup() const override { return false; }
  bool HasSpace() const override { return false; }
  std::string IAMEndpoint() const override { return ""; }
  std::string IAMID() const override { return ""; }
  std::string IAMRefreshToken() const override { return ""; }
  std::string IAMToken() const override { return ""; }
  std::string IMSAccountID() const override { return ""; }
  bool IsLoggedIn() const override { return false; }
  bool IsSSLDisabled() const override { return false; }
  std::string Locale() const override { return ""; }
  std::string LoggregatorEndpoint() const override { return ""; }
  std::string MinCFCLIVersion() const override { return ""; }
  std::string MinRecommendedCFCLIVersion() const override { return ""; }
  sdk::configuration::OrganizationFields OrganizationFields() const override { return {}; }
  // The false in the pair says that no repository has this name, which agrees with the empty list
  // from PluginRepos.
  std::pair<sdk::configuration::PluginRepo, bool> PluginRepo(std::string_view) const override {
    return {{}, false};
  }
  std::vector<sdk::configuration::PluginRepo> PluginRepos() const override { return {}; }
  sdk::configuration::Region Region() const override { return {}; }
  sdk::configuration::ResourceGroup ResourceGroup() const override { return {}; }
  std::string RoutingAPIEndpoint() const override { return ""; }
  std::string SSHOAuthClient() const override { return ""; }
  sdk::configuration::SpaceFields SpaceFields() const override { return {}; }
  std::string Trace() const override { return ""; }
  std::string UAAEndpoint() const override { return ""; }
  std::string UAARefreshToken() const override { return ""; }
  std::string UAAToken() const override { return ""; }
  bool UsageStatsDisabled() const override { return false; }
  std::string UserEmail() const override { return ""; }
  std::string UserGUID() const override { return ""; }
  std::string Username() const override { return ""; }
};

}  // namespace testsupport
