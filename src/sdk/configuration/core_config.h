// The plug-in's view of the host CLI's settings: the read operations (Reader),
// the write operations (ReadWriter), and their construction over the host's
// two configuration files.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sdk/common/error.h"
#include "sdk/configuration/models.h"
#include "sdk/configuration/persistor.h"

namespace sdk::configuration {

// Receives every failure of loading, locking or saving a host file. It may be
// called during the file's first load: it must not call back into the same
// configuration.
using ErrorHandler = std::function<void(const sdk::Error&)>;

// Read operations never fail: missing values read as "", false, 0 or empty
// records. Each file is loaded on the first operation that needs it.
class Reader {
 public:
  virtual ~Reader() = default;

  virtual std::string APIEndpoint() const = 0;
  virtual std::string APIVersion() const = 0;
  virtual configuration::Account Account() const = 0;
  virtual std::string AuthenticationEndpoint() const = 0;
  virtual std::string CLIInfoEndpoint() const = 0;
  virtual bool CheckCLIVersionDisabled() const = 0;
  virtual std::string CloudName() const = 0;
  virtual std::string CloudType() const = 0;
  virtual std::string ColorEnabled() const = 0;
  virtual std::string ConsoleEndpoint() const = 0;
  virtual std::string DopplerEndpoint() const = 0;
  virtual int HTTPTimeout() const = 0;
  virtual bool HasAPIEndpoint() const = 0;
  virtual bool HasAccount() const = 0;
  virtual bool HasOrganization() const = 0;
  virtual bool HasResourceGroup() const = 0;
  virtual bool HasSpace() const = 0;
  virtual std::string IAMEndpoint() const = 0;
  virtual std::string IAMID() const = 0;
  virtual std::string IAMRefreshToken() const = 0;
  virtual std::string IAMToken() const = 0;
  virtual std::string IMSAccountID() const = 0;
  virtual bool IsLoggedIn() const = 0;
  virtual bool IsSSLDisabled() const = 0;
  virtual std::string Locale() const = 0;
  virtual std::string LoggregatorEndpoint() const = 0;
  virtual std::string MinCFCLIVersion() const = 0;
  virtual std::string MinRecommendedCFCLIVersion() const = 0;
  virtual configuration::OrganizationFields OrganizationFields() const = 0;
  // The first repository whose name equals `name` ignoring letter case, and
  // true; or an empty record and false.
  virtual std::pair<configuration::PluginRepo, bool> PluginRepo(std::string_view name) const = 0;
  virtual std::vector<configuration::PluginRepo> PluginRepos() const = 0;
  virtual configuration::Region Region() const = 0;
  virtual configuration::ResourceGroup ResourceGroup() const = 0;
  virtual std::string RoutingAPIEndpoint() const = 0;
  virtual std::string SSHOAuthClient() const = 0;
  virtual configuration::SpaceFields SpaceFields() const = 0;
  virtual std::string Trace() const = 0;
  virtual std::string UAAEndpoint() const = 0;
  virtual std::string UAARefreshToken() const = 0;
  virtual std::string UAAToken() const = 0;
  virtual bool UsageStatsDisabled() const = 0;
  virtual std::string UserEmail() const = 0;
  virtual std::string UserGUID() const = 0;
  virtual std::string Username() const = 0;
};

// The two host files.
enum class HostFile { kCloudFoundry, kCirrova };

// Write operations return nothing: a failure goes to the ErrorHandler and the
// change stays in memory. Every change is on disk when the operation returns,
// unless saving failed. A write holds the file's lock (other processes'
// writers wait for it), reads the file again and changes only the keys it
// sets or removes: every other key keeps what is on disk, known to this
// program or not. No lock of one file is held while the other is locked.
class ReadWriter : public Reader {
 public:
  // Runs `step` holding `file`'s lock, after reading the file again: what
  // the step reads is what is on disk now, and other processes' writes of
  // the file wait until it has finished. Writes in `step` keep the lock. A
  // failure to lock or read goes to the ErrorHandler and is returned; the
  // step then does not run.
  virtual sdk::Result<> WhileLocked(HostFile file, const std::function<void()>& step) = 0;

  virtual void ClearAPIInfo() = 0;
  virtual void ClearSession() = 0;
  virtual void SetAPIEndpoint(const std::string& endpoint) = 0;
  virtual void SetAPIVersion(const std::string& version) = 0;
  virtual void SetAccount(const configuration::Account& account) = 0;
  virtual void SetAuthenticationEndpoint(const std::string& endpoint) = 0;
  virtual void SetCLIInfoEndpoint(const std::string& endpoint) = 0;
  virtual void SetCheckCLIVersionDisabled(bool disabled) = 0;
  virtual void SetColorEnabled(const std::string& enabled) = 0;
  virtual void SetConsoleEndpoint(const std::string& endpoint) = 0;
  virtual void SetDopplerEndpoint(const std::string& endpoint) = 0;
  virtual void SetHTTPTimeout(int timeout) = 0;
  virtual void SetIAMEndpoint(const std::string& endpoint) = 0;
  virtual void SetIAMRefreshToken(const std::string& token) = 0;
  virtual void SetIAMToken(const std::string& token) = 0;
  virtual void SetLocale(const std::string& locale) = 0;
  virtual void SetLoggregatorEndpoint(const std::string& endpoint) = 0;
  virtual void SetMinCFCLIVersion(const std::string& version) = 0;
  virtual void SetMinRecommendedCFCLIVersion(const std::string& version) = 0;
  virtual void SetOrganizationFields(const configuration::OrganizationFields& org) = 0;
  virtual void SetPluginRepo(const configuration::PluginRepo& repo) = 0;
  virtual void SetRegion(const configuration::Region& region) = 0;
  virtual void SetResourceGroup(const configuration::ResourceGroup& group) = 0;
  virtual void SetRoutingAPIEndpoint(const std::string& endpoint) = 0;
  virtual void SetSSHOAuthClient(const std::string& client) = 0;
  virtual void SetSSLDisabled(bool disabled) = 0;
  virtual void SetSpaceFields(const configuration::SpaceFields& space) = 0;
  virtual void SetTrace(const std::string& trace) = 0;
  virtual void SetUAAEndpoint(const std::string& endpoint) = 0;
  virtual void SetUAARefreshToken(const std::string& token) = 0;
  virtual void SetUAAToken(const std::string& token) = 0;
  virtual void SetUsageStatsDisabled(bool disabled) = 0;
  virtual void UnSetPluginRepo(std::string_view name) = 0;
};

// Over the standard files CFConfigFilePath() and ConfigFilePath().
std::unique_ptr<ReadWriter> NewCoreConfig(ErrorHandler handler);
std::unique_ptr<ReadWriter> NewCoreConfigFromPath(const std::string& cf_path,
                                                  const std::string& cv_path, ErrorHandler handler);
std::unique_ptr<ReadWriter> NewCoreConfigFromPersistor(std::unique_ptr<Persistor> cf_persistor,
                                                       std::unique_ptr<Persistor> cv_persistor,
                                                       ErrorHandler handler);

}  // namespace sdk::configuration
