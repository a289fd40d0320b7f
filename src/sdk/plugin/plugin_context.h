// The plug-in's one view of its surroundings during a command run: the host
// CLI's settings, a few environment overrides, the plug-in's directory and
// settings store, and the two token refreshes.
//
// Threads: not safe to use from several threads at once. Worker threads
// (fetching ahead) reach it only through the token renewal of their clients,
// which takes one at a time (plugin/client/client.h), and renew through
// connections of their own.
#pragma once

#include <memory>
#include <string>

#include "sdk/common/error.h"
#include "sdk/configuration/core_config.h"
#include "sdk/http/exchange.h"
#include "sdk/plugin/plugin_config.h"

namespace sdk::plugin {

class PluginContext {
 public:
  virtual ~PluginContext() = default;

  virtual std::string APIEndpoint() const = 0;
  virtual std::string APIVersion() const = 0;
  virtual configuration::Account Account() const = 0;
  virtual std::string AccountID() const = 0;
  // CIRROVA_CLI when set and not empty, else "cv".
  virtual std::string CLIName() const = 0;
  virtual std::string CloudName() const = 0;
  virtual std::string CloudType() const = 0;
  // CIRROVA_COLOR when set and not empty, unchanged; else "false" when
  // NO_COLOR is set and not empty; else the host's setting.
  virtual std::string ColorEnabled() const = 0;
  // CIRROVA_PLUGIN_NAMESPACE; empty when unset.
  virtual std::string CommandNamespace() const = 0;
  virtual std::string ConsoleEndpoint() const = 0;
  virtual configuration::OrganizationFields CurrentOrg() const = 0;
  virtual configuration::SpaceFields CurrentSpace() const = 0;
  virtual std::string DopplerEndpoint() const = 0;
  virtual int HTTPTimeout() const = 0;
  virtual bool HasAPIEndpoint() const = 0;
  virtual bool HasOrganization() const = 0;
  virtual bool HasSpace() const = 0;
  virtual std::string IAMRefreshToken() const = 0;
  virtual std::string IAMToken() const = 0;
  virtual std::string IAMTokenEndpoint() const = 0;
  virtual std::string IMSAccountID() const = 0;
  virtual bool IsLoggedIn() const = 0;
  virtual bool IsSSLDisabled() const = 0;
  virtual std::string Locale() const = 0;
  virtual sdk::plugin::PluginConfig& PluginConfig() = 0;
  virtual std::string PluginDirectory() const = 0;
  // Refreshes the IAM token with the stored refresh token, stores both new
  // tokens in the host file and returns the new token's full form. An answer
  // without a refresh token keeps the stored one; one without an access
  // token is a failure, and nothing is stored. All of it happens under the
  // host file's lock, after the file is read again: when the stored token is
  // no longer the one this run had (another run renewed it meanwhile), that
  // token is returned and nothing is renewed.
  // The exchanges are traced and use the process's connections. A caller
  // on a thread of its own (a worker fetching ahead) gives its
  // `abandoned_with`: the renewal then uses connections of its own, and once
  // that is abandoned it is not begun (it fails without sending anything).
  // A renewal under way is carried to its end even then: its request may
  // already have spent the refresh token, and only its answer holds the new
  // one.
  virtual sdk::Result<std::string> RefreshIAMToken(
      const std::shared_ptr<http::Abandonment>& abandoned_with) = 0;
  sdk::Result<std::string> RefreshIAMToken() { return RefreshIAMToken(nullptr); }
  // Refreshes the UAA token likewise, storing into the Cloud Foundry file.
  virtual sdk::Result<std::string> RefreshUAAToken(
      const std::shared_ptr<http::Abandonment>& abandoned_with) = 0;
  sdk::Result<std::string> RefreshUAAToken() { return RefreshUAAToken(nullptr); }
  virtual configuration::Region Region() const = 0;
  virtual configuration::ResourceGroup ResourceGroup() const = 0;
  // CIRROVA_TRACE when set and not empty, else the host's setting; unchanged.
  virtual std::string Trace() const = 0;
  virtual std::string UAAEndpoint() const = 0;
  virtual std::string UAARefreshToken() const = 0;
  virtual std::string UAAToken() const = 0;
  virtual std::string UserEmail() const = 0;
  virtual std::string UserGUID() const = 0;
  virtual std::string Username() const = 0;
  virtual bool VersionCheckEnabled() const = 0;
};

// The context of the named plug-in over the host's standard files. A failure
// of a host file during the run ends the process with "configuration error: "
// and the failure on standard error, status 1.
std::unique_ptr<PluginContext> GetPluginContext(const std::string& plugin_name);

// The context over `core_config` with the plug-in directory `plugin_path`
// (whose "config.json" is the settings file).
std::unique_ptr<PluginContext> CreatePluginContext(
    std::string plugin_path, std::unique_ptr<configuration::ReadWriter> core_config);

// The handler GetPluginContext installs: prints "configuration error: " and
// the failure's text on standard error and ends the process with status 1.
void StopOnConfigurationError(const sdk::Error& error);

}  // namespace sdk::plugin
