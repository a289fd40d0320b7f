#include "sdk/plugin/plugin_context.h"

#include <cstdlib>

#include "sdk/authentication/iam_repository.h"
#include "sdk/authentication/uaa_repository.h"
#include "sdk/common/stop.h"
#include "sdk/configuration/paths.h"
#include "sdk/http/sender.h"
#include "sdk/rest/client.h"

namespace sdk::plugin {
namespace {

// A renewal answer is kept only when it holds an access token: one without
// would store an empty token, and the request after it would go out with no
// credentials. One without a refresh token keeps the stored refresh token
// (a token service may leave it out when it stays the same).
sdk::Result<void> renewal(const authentication::Token& token) {
  if (token.AccessToken.empty()) return sdk::Fail("the token service's answer has no access token");
  return {};
}

// The client of a renewal: traced like every other exchange (credentials
// masked), certificates checked, and sent again when the token service
// answered 429, 502, 503 or 504 or refused the connection, since it did not
// carry the grant out then; never after a connection broke once the request
// was sent, since its refresh token may be spent. For a worker thread, over
// connections of its own; never abandoned, for the same reason.
rest::Client renewalClient(bool own_connections) {
  return rest::Client(http::NewTracedSender({.own_connections = own_connections},
                                            {.statuses_for_every_method = true}));
}

// A worker's renewal asked for after its work was abandoned is not begun.
sdk::Result<void> mayBegin(const std::shared_ptr<http::Abandonment>& abandoned_with) {
  if (abandoned_with && abandoned_with->Abandoned()) {
    return sdk::Fail("the renewal was not begun: the work that asked for it was abandoned");
  }
  return {};
}

std::string envOr(const char* name, std::string fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::string(value) : fallback;
}

class HostFilesPluginContext final : public PluginContext {
 public:
  HostFilesPluginContext(std::string plugin_path,
                         std::unique_ptr<configuration::ReadWriter> core_config)
      : core_config_(std::move(core_config)),
        plugin_config_(NewPluginConfig(configuration::JoinPath({plugin_path, "config.json"}))),
        plugin_path_(std::move(plugin_path)) {}

  std::string APIEndpoint() const override { return core_config_->APIEndpoint(); }
  std::string APIVersion() const override { return core_config_->APIVersion(); }
  configuration::Account Account() const override { return core_config_->Account(); }
  std::string AccountID() const override { return core_config_->Account().GUID; }
  std::string CLIName() const override { return envOr("CIRROVA_CLI", "cv"); }
  std::string CloudName() const override { return core_config_->CloudName(); }
  std::string CloudType() const override { return core_config_->CloudType(); }
  std::string ColorEnabled() const override {
    // NO_COLOR asks for no colours as the host's "false" would; this
    // program's own variable still wins over it.
    std::string fallback = envOr("NO_COLOR", "").empty() ? core_config_->ColorEnabled() : "false";
    return envOr("CIRROVA_COLOR", fallback);
  }
  std::string CommandNamespace() const override { return envOr("CIRROVA_PLUGIN_NAMESPACE", ""); }
  std::string ConsoleEndpoint() const override { return core_config_->ConsoleEndpoint(); }
  configuration::OrganizationFields CurrentOrg() const override {
    return core_config_->OrganizationFields();
  }
  configuration::SpaceFields CurrentSpace() const override { return core_config_->SpaceFields(); }
  std::string DopplerEndpoint() const override { return core_config_->DopplerEndpoint(); }
  int HTTPTimeout() const override { return core_config_->HTTPTimeout(); }
  bool HasAPIEndpoint() const override { return core_config_->HasAPIEndpoint(); }
  bool HasOrganization() const override { return core_config_->HasOrganization(); }
  bool HasSpace() const override { return core_config_->HasSpace(); }
  std::string IAMRefreshToken() const override { return core_config_->IAMRefreshToken(); }
  std::string IAMToken() const override { return core_config_->IAMToken(); }
  std::string IAMTokenEndpoint() const override { return core_config_->IAMEndpoint(); }
  std::string IMSAccountID() const override { return core_config_->IMSAccountID(); }
  bool IsLoggedIn() const override { return core_config_->IsLoggedIn(); }
  bool IsSSLDisabled() const override { return core_config_->IsSSLDisabled(); }
  std::string Locale() const override { return core_config_->Locale(); }
  sdk::plugin::PluginConfig& PluginConfig() override { return *plugin_config_; }
  std::string PluginDirectory() const override { return plugin_path_; }
  configuration::Region Region() const override { return core_config_->Region(); }
  configuration::ResourceGroup ResourceGroup() const override {
    return core_config_->ResourceGroup();
  }
  std::string Trace() const override { return envOr("CIRROVA_TRACE", core_config_->Trace()); }
  std::string UAAEndpoint() const override { return core_config_->UAAEndpoint(); }
  std::string UAARefreshToken() const override { return core_config_->UAARefreshToken(); }
  std::string UAAToken() const override { return core_config_->UAAToken(); }
  std::string UserEmail() const override { return core_config_->UserEmail(); }
  std::string UserGUID() const override { return core_config_->UserGUID(); }
  std::string Username() const override { return core_config_->Username(); }
  bool VersionCheckEnabled() const override { return !core_config_->CheckCLIVersionDisabled(); }

  sdk::Result<std::string> RefreshUAAToken(
      const std::shared_ptr<http::Abandonment>& abandoned_with) override {
    if (auto may = mayBegin(abandoned_with); !may) return std::unexpected(may.error());
    return renewOnce(
        configuration::HostFile::kCloudFoundry, [this] { return core_config_->UAAToken(); },
        [&] { return renewUAAToken(renewalClient(abandoned_with != nullptr)); });
  }

  sdk::Result<std::string> RefreshIAMToken(
      const std::shared_ptr<http::Abandonment>& abandoned_with) override {
    if (auto may = mayBegin(abandoned_with); !may) return std::unexpected(may.error());
    return renewOnce(
        configuration::HostFile::kCirrova, [this] { return core_config_->IAMToken(); },
        [&] { return renewIAMToken(renewalClient(abandoned_with != nullptr)); });
  }

 private:
  // One renewal for every run that shares the login: under the lock of the
  // file that keeps the token, the file is read again; a token there other
  // than the one this run was refused with was renewed by another run
  // meanwhile and is used as it is. Otherwise the token is renewed and
  // stored before the lock is released, so that runs waiting for it find
  // the new token. A failed renewal stores nothing.
  template <class Stored, class Renew>
  sdk::Result<std::string> renewOnce(configuration::HostFile file, Stored stored, Renew renew) {
    const std::string refused = stored();
    sdk::Result<std::string> result = sdk::Fail("the host file could not be locked");
    auto held = core_config_->WhileLocked(file, [&] {
      if (std::string now = stored(); !now.empty() && now != refused) {
        result = now;
        return;
      }
      result = renew();
    });
    if (!held) return sdk::Fail(held.error());
    return result;
  }

  sdk::Result<std::string> renewUAAToken(rest::Client client) {
    auto repository = authentication::NewUAARepository(*core_config_, std::move(client));
    auto token = repository.Renew(core_config_->UAARefreshToken());
    if (!token) return std::unexpected(token.error());
    if (auto kept = renewal(*token); !kept) return std::unexpected(kept.error());
    std::string full = token->Full();
    core_config_->SetUAAToken(full);
    if (!token->RefreshToken.empty()) core_config_->SetUAARefreshToken(token->RefreshToken);
    return full;
  }

  sdk::Result<std::string> renewIAMToken(rest::Client client) {
    std::string endpoint = core_config_->IAMEndpoint();
    if (endpoint.empty()) return sdk::Fail("IAM endpoint is not set");
    auto repository = authentication::NewIAMAuthRepository(
        authentication::IAMConfig{.TokenEndpoint = endpoint + "/identity/token"},
        std::move(client));
    auto tokens = repository.Renew(core_config_->IAMRefreshToken());
    if (!tokens) return std::unexpected(tokens.error());
    const auto& iam = tokens->IAM;
    if (auto kept = renewal(iam); !kept) return std::unexpected(kept.error());
    std::string full = iam.Full();
    core_config_->SetIAMToken(full);
    if (!iam.RefreshToken.empty()) core_config_->SetIAMRefreshToken(iam.RefreshToken);
    return full;
  }

  std::unique_ptr<configuration::ReadWriter> core_config_;
  std::unique_ptr<sdk::plugin::PluginConfig> plugin_config_;
  std::string plugin_path_;
};

}  // namespace

void StopOnConfigurationError(const sdk::Error& error) {
  sdk::StopProcess(1, "configuration error: " + error.Text());
}

std::unique_ptr<PluginContext> CreatePluginContext(
    std::string plugin_path, std::unique_ptr<configuration::ReadWriter> core_config) {
  return std::make_unique<HostFilesPluginContext>(std::move(plugin_path), std::move(core_config));
}

std::unique_ptr<PluginContext> GetPluginContext(const std::string& plugin_name) {
  return CreatePluginContext(configuration::PluginDir(plugin_name),
                             configuration::NewCoreConfig(StopOnConfigurationError));
}

}  // namespace sdk::plugin
