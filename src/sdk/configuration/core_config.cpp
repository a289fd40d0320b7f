/*
 * Puts one ReadWriter in front of two configuration files, each held by a FileRepository that
 * pairs an in-memory record with a Persistor. Getters copy values out of the record, and setters
 * pass a small lambda that is applied to a fresh copy of the file, saved, and then taken over into
 * memory. Two locks are involved, in a fixed order: the persistor's file lock outside, the
 * repository's own mutex inside and held only briefly. The two files are locked and saved
 * independently, so a change that spans both is two separate saves.
 */
#include "sdk/configuration/core_config.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <type_traits>

#include "sdk/common/settings.h"
#include "sdk/configuration/config_data.h"
#include "sdk/configuration/paths.h"
#include "sdk/configuration/token_info.h"

namespace sdk::configuration {
namespace {

// The top-level object of a record's file form.
template <class Data>
sdk::Result<json::Object> fileForm(Data& data) {
  // Encoding and parsing again gives each field as the JSON value that would stand in the file, so
  // two states of a record can be compared key by key. Marshal is not const, and for the Cloud
  // Foundry record it also sets ConfigVersion to 3 in the data passed in.
  auto bytes = data.Marshal();
  if (!bytes) return sdk::Fail(bytes.error());
  auto value = json::Parse(*bytes);
  if (!value) return sdk::Fail(value.error());
  return value->IsObject() ? value->AsObject() : json::Object();
}

// One host file: its record, loaded once on first use. A change is made
// under the file's lock to the file as it is on disk then: the file is read
// again, the change applied to it, and only the keys whose values the change
// set or removed are written into the file's object, so that every other key
// keeps what is on disk, a value another process wrote meanwhile or a key
// this program does not know. Reads take no file lock.
template <class Data>
class FileRepository {
 public:
  // Nothing is loaded here; the given record holds the defaults that the first load is laid over.
  FileRepository(Data data, std::unique_ptr<Persistor> persistor, ErrorHandler on_error)
      : data_(std::move(data)), persistor_(std::move(persistor)), on_error_(std::move(on_error)) {}

  // The plain auto return type drops references, so callers get a copy that stays valid after the
  // lock is released. The callback must not call Write on the same repository: that needs the
  // exclusive lock while this thread still holds the shared one.
  template <class F>
  auto Read(F&& read) const {
    init();
    std::shared_lock lock(lock_);
    return read(static_cast<const Data&>(data_));
  }

  // Applies the change to the file as it is now and saves it (see above).
  // When that fails, the change is still made in memory.
  template <class F>
  void Write(F&& change) {
    // The first load has to come before writable(), which judges by the error that load left
    // behind.
    init();
    if (!writable()) {
      std::unique_lock lock(lock_);
      change(data_);
      return;
    }
    // The change can run twice, on the fresh record and, if a later step fails, again on the one
    // in memory. It must therefore give the same result each time and not move from what it
    // captures.
    auto saved = persistor_->Locked([&]() -> sdk::Result<> {
      auto fresh = reread();
      if (!fresh) return sdk::Fail(fresh.error());
      // Taken before the change, because the difference between the two forms is what decides
      // which keys are written.
      auto before = fileForm(*fresh);
      if (!before) return sdk::Fail(before.error());
      change(*fresh);
      auto after = fileForm(*fresh);
      if (!after) return sdk::Fail(after.error());
      // A reference into the fresh record, so the edits below go into the very object that is
      // saved.
      json::Object& raw = fresh->raw.map;
      if (raw.empty()) {
        // No file object was read (the file was new, empty or of another
        // format version): the record's whole form.
        raw = std::move(*after);
      } else {
        // With {"Region":"a","x":1} on disk and Locale set to "de", only Locale differs between
        // the two forms. The file becomes Locale, Region and x; a field such as Trace, empty
        // before and after, is not added. The comparison is by top-level key, so a changed Account
        // is replaced as a whole.
        for (const auto& [key, value] : *after) {
          const json::Value* was = before->Find(key);
          if (was == nullptr || *was != value) raw.Set(key, value);
        }
        for (const auto& [key, value] : *before) {
          if (after->Find(key) == nullptr) raw.Erase(key);
        }
      }
      // What is saved is the raw object, not the record, since the record form would lose unknown
      // keys. Memory follows only once the save has succeeded, so a failure leaves data_ untouched
      // up to this point.
      if (auto r = persistor_->Save(fresh->raw); !r) return r;
      std::unique_lock lock(lock_);
      // This also drops any change that an earlier failed write had left in memory only.
      data_ = std::move(*fresh);
      return {};
    });
    if (!saved) {
      {
        // The lock has its own scope so that it is released before the error handler runs; a
        // handler that reads the configuration would otherwise wait on this thread's own lock.
        std::unique_lock lock(lock_);
        change(data_);
      }
      report(saved.error());
    }
  }

  // Runs `step` holding the file's lock, after reading the file again.
  sdk::Result<> WhileLocked(const std::function<void()>& step) {
    init();
    auto held = persistor_->Locked([&]() -> sdk::Result<> {
      // If the file cannot be read again, the step does not run at all.
      auto fresh = reread();
      if (!fresh) return sdk::Fail(fresh.error());
      {
        // The fresh record is put in place before the step, so that its reads see what is on disk.
        // The mutex is released again by then, because Read would need it.
        std::unique_lock lock(lock_);
        data_ = std::move(*fresh);
      }
      step();
      return {};
    });
    // A failure goes both to the error handler and to the caller.
    if (!held) report(held.error());
    return held;
  }

 private:
  // The first load, before any lock is taken: every operation passes here
  // first, and those that come while it runs wait for it.
  void init() const {
    // The load fills data_ without taking lock_, which works because every access to the record
    // passes this flag first. The error handler is called from inside call_once here, so it must
    // not use the same repository: entering the same flag again from within would deadlock.
    std::call_once(once_, [this] {
      auto loaded = persistor_->Load(data_);
      if (!loaded) {
        load_error_ = loaded.error();
        report(loaded.error());
      }
    });
  }

  // The file as it is on disk now, in a record of its own; a missing file
  // is made anew, as at the first load.
  sdk::Result<Data> reread() const {
    Data fresh;
    // The choice is made at compile time because the two functions return different types, and the
    // branch for the other record would not compile.
    if constexpr (std::is_same_v<Data, CFConfigData>) {
      fresh = NewCFConfigData(persistor_->Exists());
    } else {
      fresh = NewCVConfigData(persistor_->Exists());
    }
    // Keys absent from the file keep the values set just above, such as the "cf" client.
    if (auto r = persistor_->Load(fresh); !r) return sdk::Fail(r.error());
    return fresh;
  }

  // A file whose content was rejected is never overwritten: every write
  // reports the original failure again instead.
  bool writable() const {
    // Only a decode error blocks writing. After any other load error a write goes ahead and reads
    // the file again, failing there if the trouble persists. The error is set by the first load
    // alone and never cleared, so a blocked repository stays blocked for its lifetime.
    if (load_error_ && load_error_->Is(kDecodeError)) {
      report(*load_error_);
      return false;
    }
    return true;
  }

  // Without a handler, errors of loads and writes go unnoticed by the caller; WhileLocked still
  // returns its own.
  void report(const sdk::Error& error) const {
    if (on_error_) on_error_(error);
  }

  // Mutable because the first load happens inside const reads. After that load it is guarded by
  // lock_.
  mutable Data data_;
  std::unique_ptr<Persistor> persistor_;
  ErrorHandler on_error_;
  mutable std::once_flag once_;
  mutable std::shared_mutex lock_;
  // Written only inside call_once and read only after it, so it needs no lock.
  mutable std::optional<sdk::Error> load_error_;
};

using CFRepository = FileRepository<CFConfigData>;
using CVRepository = FileRepository<CVConfigData>;

// Whether the file exists is asked at construction, though its content is read on first use. The
// answer decides whether the default plug-in repository is part of the record.
std::unique_ptr<CFRepository> createCFConfigFromPersistor(std::unique_ptr<Persistor> persistor,
                                                          ErrorHandler handler) {
  auto data = NewCFConfigData(persistor->Exists());
  return std::make_unique<CFRepository>(std::move(data), std::move(persistor), std::move(handler));
}

// The same for the host file, whose record has its own default plug-in repository.
std::unique_ptr<CVRepository> createCirrovaConfigFromPersistor(std::unique_ptr<Persistor> persistor,
                                                               ErrorHandler handler) {
  auto data = NewCVConfigData(persistor->Exists());
  return std::make_unique<CVRepository>(std::move(data), std::move(persistor), std::move(handler));
}

// "orvane:yp:<region>" is the public cloud, "orvane:ys*:<region>" staging;
// another first part names a dedicated or local cloud.
std::string cloudNameOf(const std::string& region_id) {
  // For example, "orvane:yp:us-south" gives "cirrova", "orvane:ys1:us-south" gives "staging" and
  // "mycloud:x:us-south" gives "mycloud". An "orvane" ID with another second part gives an empty
  // name, as does an ID without exactly three parts.
  if (region_id.empty()) return "";
  std::vector<std::string_view> parts;
  std::string_view rest = region_id;
  // Splits at every colon and keeps empty parts, so "a::b" still counts as three. When no colon is
  // left, substr with npos takes the whole rest as the last part, and the loop ends.
  for (;;) {
    size_t pos = rest.find(':');
    parts.push_back(rest.substr(0, pos));
    if (pos == std::string_view::npos) break;
    rest.remove_prefix(pos + 1);
  }
  if (parts.size() != 3) return "";
  // The parts are views into region_id, so the name is copied before it is returned.
  if (parts[0] != "orvane") return std::string(parts[0]);
  if (parts[1] == "yp") return "cirrova";
  if (parts[1].starts_with("ys")) return "staging";
  return "";
}

// Maps each operation to one of the two repositories, or to both, and keeps no values of its own.
// Thread and process safety rest on Read and Write, so a method that calls several of them is not
// one atomic step.
class ConfigRepository final : public ReadWriter {
 public:
  // Neither pointer may be null: the methods use both without a check.
  ConfigRepository(std::unique_ptr<CFRepository> cf, std::unique_ptr<CVRepository> cv)
      : cf_(std::move(cf)), cv_(std::move(cv)) {}

  // Values of the Cloud Foundry file.
  std::string APIEndpoint() const override { return cfString(&CFConfigData::Target); }
  std::string APIVersion() const override { return cfString(&CFConfigData::APIVersion); }
  std::string AuthenticationEndpoint() const override {
    return cfString(&CFConfigData::AuthorizationEndpoint);
  }
  std::string DopplerEndpoint() const override { return cfString(&CFConfigData::DopplerEndpoint); }
  std::string LoggregatorEndpoint() const override {
    return cfString(&CFConfigData::LoggregatorEndpoint);
  }
  std::string UAAEndpoint() const override { return cfString(&CFConfigData::UaaEndpoint); }
  std::string RoutingAPIEndpoint() const override {
    return cfString(&CFConfigData::RoutingAPIEndpoint);
  }
  std::string SSHOAuthClient() const override { return cfString(&CFConfigData::SSHOAuthClient); }
  std::string MinCFCLIVersion() const override { return cfString(&CFConfigData::MinCLIVersion); }
  std::string MinRecommendedCFCLIVersion() const override {
    return cfString(&CFConfigData::MinRecommendedCLIVersion);
  }
  std::string UAAToken() const override { return cfString(&CFConfigData::AccessToken); }
  std::string UAARefreshToken() const override { return cfString(&CFConfigData::RefreshToken); }
  configuration::OrganizationFields OrganizationFields() const override {
    return cf_->Read([](const CFConfigData& d) { return d.OrganizationFields; });
  }
  configuration::SpaceFields SpaceFields() const override {
    return cf_->Read([](const CFConfigData& d) { return d.SpaceFields; });
  }
  bool IsSSLDisabled() const override {
    return cf_->Read([](const CFConfigData& d) { return d.SSLDisabled; });
  }

  // Values of the host file.
  std::string ConsoleEndpoint() const override { return cvString(&CVConfigData::ConsoleEndpoint); }
  // The three fields are taken in a single Read, so they belong to the same state of the record.
  configuration::Region Region() const override {
    return cv_->Read([](const CVConfigData& d) {
      return configuration::Region{d.RegionID, d.Region, d.RegionType};
    });
  }
  std::string IAMEndpoint() const override { return cvString(&CVConfigData::IAMEndpoint); }
  std::string IAMToken() const override { return cvString(&CVConfigData::IAMToken); }
  std::string IAMRefreshToken() const override { return cvString(&CVConfigData::IAMRefreshToken); }
  configuration::Account Account() const override {
    return cv_->Read([](const CVConfigData& d) { return d.Account; });
  }
  configuration::ResourceGroup ResourceGroup() const override {
    return cv_->Read([](const CVConfigData& d) { return d.ResourceGroup; });
  }
  // A list that is null or missing in the file reads as an empty one.
  std::vector<configuration::PluginRepo> PluginRepos() const override {
    return cv_->Read([](const CVConfigData& d) {
      return d.PluginRepos.value_or(std::vector<configuration::PluginRepo>{});
    });
  }
  // The file's number has 64 bits: 4294967296 comes back as 2147483647, where a bare cast would
  // give 0.
  int HTTPTimeout() const override {
    // Beyond an int's range a limit means as much as the widest one.
    return static_cast<int>(
        std::clamp<int64_t>(cv_->Read([](const CVConfigData& d) { return d.HTTPTimeout; }),
                            std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
  }
  std::string CLIInfoEndpoint() const override {
    // An empty value means that none is configured, and the built-in endpoint stands in for it.
    std::string endpoint = cvString(&CVConfigData::CLIInfoEndpoint);
    return endpoint.empty() ? sdk::settings::CLIInfoEndpoint() : endpoint;
  }
  bool CheckCLIVersionDisabled() const override {
    return cv_->Read([](const CVConfigData& d) { return d.CheckCLIVersionDisabled; });
  }
  bool UsageStatsDisabled() const override {
    return cv_->Read([](const CVConfigData& d) { return d.UsageStatsDisabled; });
  }
  std::string Locale() const override { return cvString(&CVConfigData::Locale); }
  std::string Trace() const override { return cvString(&CVConfigData::Trace); }
  std::string ColorEnabled() const override { return cvString(&CVConfigData::ColorEnabled); }

  // Derived values, computed afresh on every call.
  bool HasAPIEndpoint() const override {
    // Both fields are tested in one Read, so a write cannot slip in between them.
    return cf_->Read(
        [](const CFConfigData& d) { return !d.APIVersion.empty() && !d.Target.empty(); });
  }
  // Only the presence of the UAA token counts; neither its expiry nor the IAM token is looked at.
  bool IsLoggedIn() const override { return !UAAToken().empty(); }
  // This and the next two decode the stored token again each time, so they follow a token change
  // at once.
  std::string Username() const override { return NewUAATokenInfo(UAAToken()).Username; }
  std::string UserEmail() const override { return NewUAATokenInfo(UAAToken()).Email; }
  std::string UserGUID() const override { return NewUAATokenInfo(UAAToken()).UserGUID; }
  bool HasOrganization() const override {
    auto org = OrganizationFields();
    return !org.GUID.empty() && !org.Name.empty();
  }
  bool HasSpace() const override {
    auto space = SpaceFields();
    return !space.GUID.empty() && !space.Name.empty();
  }
  std::string CloudName() const override { return cloudNameOf(Region().ID); }
  std::string CloudType() const override { return Region().Type; }
  // Comes from the current token, not from the record's own IAMID field.
  std::string IAMID() const override { return NewIAMTokenInfo(IAMToken()).IAMID; }
  std::string IMSAccountID() const override {
    return NewIAMTokenInfo(IAMToken()).Accounts.IMSAccountID;
  }
  bool HasAccount() const override { return !Account().GUID.empty(); }
  bool HasResourceGroup() const override {
    auto group = ResourceGroup();
    return !group.GUID.empty() && !group.Name.empty();
  }
  // Names match ignoring letter case, and the first match wins. The second member tells a found
  // entry from the empty one returned otherwise.
  std::pair<configuration::PluginRepo, bool> PluginRepo(std::string_view name) const override {
    for (auto& repo : PluginRepos()) {
      if (json::EqualFold(repo.Name, name)) return {repo, true};
    }
    return {configuration::PluginRepo{}, false};
  }

  // Writes.
  void SetAPIEndpoint(const std::string& v) override { cfSet(&CFConfigData::Target, v); }
  void SetAPIVersion(const std::string& v) override { cfSet(&CFConfigData::APIVersion, v); }
  void SetAuthenticationEndpoint(const std::string& v) override {
    cfSet(&CFConfigData::AuthorizationEndpoint, v);
  }
  void SetDopplerEndpoint(const std::string& v) override {
    cfSet(&CFConfigData::DopplerEndpoint, v);
  }
  void SetLoggregatorEndpoint(const std::string& v) override {
    cfSet(&CFConfigData::LoggregatorEndpoint, v);
  }
  void SetUAAEndpoint(const std::string& v) override { cfSet(&CFConfigData::UaaEndpoint, v); }
  void SetRoutingAPIEndpoint(const std::string& v) override {
    cfSet(&CFConfigData::RoutingAPIEndpoint, v);
  }
  void SetSSHOAuthClient(const std::string& v) override { cfSet(&CFConfigData::SSHOAuthClient, v); }
  void SetMinCFCLIVersion(const std::string& v) override { cfSet(&CFConfigData::MinCLIVersion, v); }
  void SetMinRecommendedCFCLIVersion(const std::string& v) override {
    cfSet(&CFConfigData::MinRecommendedCLIVersion, v);
  }
  void SetUAAToken(const std::string& v) override { cfSet(&CFConfigData::AccessToken, v); }
  void SetUAARefreshToken(const std::string& v) override { cfSet(&CFConfigData::RefreshToken, v); }
  // Capturing by reference is enough here and below, since Write runs the change before it
  // returns.
  void SetOrganizationFields(const configuration::OrganizationFields& v) override {
    cf_->Write([&](CFConfigData& d) { d.OrganizationFields = v; });
  }
  void SetSpaceFields(const configuration::SpaceFields& v) override {
    cf_->Write([&](CFConfigData& d) { d.SpaceFields = v; });
  }
  void SetSSLDisabled(bool v) override {
    cf_->Write([&](CFConfigData& d) { d.SSLDisabled = v; });
  }

  void SetConsoleEndpoint(const std::string& v) override {
    cvSet(&CVConfigData::ConsoleEndpoint, v);
  }
  // One Write for all three fields, so the file never holds the ID of one region with the name of
  // another.
  void SetRegion(const configuration::Region& v) override {
    cv_->Write([&](CVConfigData& d) {
      d.RegionID = v.ID;
      d.Region = v.Name;
      d.RegionType = v.Type;
    });
  }
  void SetIAMEndpoint(const std::string& v) override { cvSet(&CVConfigData::IAMEndpoint, v); }
  void SetIAMToken(const std::string& v) override { cvSet(&CVConfigData::IAMToken, v); }
  void SetIAMRefreshToken(const std::string& v) override {
    cvSet(&CVConfigData::IAMRefreshToken, v);
  }
  void SetAccount(const configuration::Account& v) override {
    cv_->Write([&](CVConfigData& d) { d.Account = v; });
  }
  void SetResourceGroup(const configuration::ResourceGroup& v) override {
    cv_->Write([&](CVConfigData& d) { d.ResourceGroup = v; });
  }
  void SetPluginRepo(const configuration::PluginRepo& repo) override {
    cv_->Write([&](CVConfigData& d) {
      // The list may be null, and has to exist before the entry can be added. Names are not
      // checked for duplicates: a second entry of the same name is kept, but PluginRepo keeps
      // finding the first.
      if (!d.PluginRepos) d.PluginRepos.emplace();
      d.PluginRepos->push_back(repo);
    });
  }
  void UnSetPluginRepo(std::string_view name) override {
    cv_->Write([&](CVConfigData& d) {
      if (!d.PluginRepos) return;
      auto& repos = *d.PluginRepos;
      for (auto it = repos.begin(); it != repos.end(); ++it) {
        if (json::EqualFold(it->Name, name)) {
          // Erasing invalidates the iterator, so the function leaves at once. Only the first match
          // goes; a later duplicate stays.
          repos.erase(it);
          return;
        }
      }
    });
  }
  void SetHTTPTimeout(int v) override {
    cv_->Write([&](CVConfigData& d) { d.HTTPTimeout = v; });
  }
  void SetCLIInfoEndpoint(const std::string& v) override {
    cvSet(&CVConfigData::CLIInfoEndpoint, v);
  }
  void SetCheckCLIVersionDisabled(bool v) override {
    cv_->Write([&](CVConfigData& d) { d.CheckCLIVersionDisabled = v; });
  }
  void SetUsageStatsDisabled(bool v) override {
    cv_->Write([&](CVConfigData& d) { d.UsageStatsDisabled = v; });
  }

  // Kept in both files: the host file first, then the Cloud Foundry file.
  void SetLocale(const std::string& v) override {
    // Two separate saves: if the first fails, its error is reported and the second is still tried,
    // so the files can end up with different values.
    cvSet(&CVConfigData::Locale, v);
    cfSet(&CFConfigData::Locale, v);
  }
  void SetTrace(const std::string& v) override {
    cvSet(&CVConfigData::Trace, v);
    cfSet(&CFConfigData::Trace, v);
  }
  void SetColorEnabled(const std::string& v) override {
    cvSet(&CVConfigData::ColorEnabled, v);
    cfSet(&CFConfigData::ColorEnabled, v);
  }

  // Drops tokens and the chosen targets in both files, while endpoints, region and preferences
  // stay. Each file is cleared in one Write, so its tokens and targets vanish together.
  void ClearSession() override {
    cf_->Write([](CFConfigData& d) {
      d.AccessToken.clear();
      d.RefreshToken.clear();
      d.OrganizationFields = {};
      d.SpaceFields = {};
    });
    cv_->Write([](CVConfigData& d) {
      d.IAMToken.clear();
      d.IAMRefreshToken.clear();
      d.Account = {};
      d.ResourceGroup = {};
    });
  }
  sdk::Result<> WhileLocked(HostFile file, const std::function<void()>& step) override {
    // Only the chosen file is locked and read again; the other can still change while the step
    // runs.
    return file == HostFile::kCloudFoundry ? cf_->WhileLocked(step) : cv_->WhileLocked(step);
  }

  // Emptying the target is enough to make HasAPIEndpoint false, although the stored API version
  // stays.
  void ClearAPIInfo() override {
    SetAPIEndpoint("");
    // The host file's API cache; the region type stays.
    cv_->Write([](CVConfigData& d) {
      d.Region.clear();
      d.RegionID.clear();
      d.ConsoleEndpoint.clear();
      d.IAMEndpoint.clear();
    });
  }

 private:
  // The member pointer picks the field, and the lambda returns it by value, so the string is
  // copied while the shared lock is held.
  std::string cfString(std::string CFConfigData::*field) const {
    return cf_->Read([field](const CFConfigData& d) { return d.*field; });
  }
  std::string cvString(std::string CVConfigData::*field) const {
    return cv_->Read([field](const CVConfigData& d) { return d.*field; });
  }
  // Each call is a full cycle of locking, reading again and saving. Fields that must change
  // together belong in one Write with a single lambda, not in a row of these calls.
  void cfSet(std::string CFConfigData::*field, const std::string& v) {
    cf_->Write([&](CFConfigData& d) { d.*field = v; });
  }
  void cvSet(std::string CVConfigData::*field, const std::string& v) {
    cv_->Write([&](CVConfigData& d) { d.*field = v; });
  }

  std::unique_ptr<CFRepository> cf_;
  std::unique_ptr<CVRepository> cv_;
};

}  // namespace

// Uses the default locations of both files.
std::unique_ptr<ReadWriter> NewCoreConfig(ErrorHandler handler) {
  return NewCoreConfigFromPath(CFConfigFilePath(), ConfigFilePath(), std::move(handler));
}

// The Cloud Foundry path comes first. Both parameters are plain strings, so swapping them would
// still compile.
std::unique_ptr<ReadWriter> NewCoreConfigFromPath(const std::string& cf_path,
                                                  const std::string& cv_path,
                                                  ErrorHandler handler) {
  return NewCoreConfigFromPersistor(std::make_unique<DiskPersistor>(cf_path),
                                    std::make_unique<DiskPersistor>(cv_path), std::move(handler));
}

std::unique_ptr<ReadWriter> NewCoreConfigFromPersistor(std::unique_ptr<Persistor> cf_persistor,
                                                       std::unique_ptr<Persistor> cv_persistor,
                                                       ErrorHandler handler) {
  // The handler is copied for the first repository and moved only into the second, so this order
  // matters. Both files report to the same handler. The persistors must not be null, since they
  // are asked at once whether their files exist.
  auto cf = createCFConfigFromPersistor(std::move(cf_persistor), handler);
  auto cv = createCirrovaConfigFromPersistor(std::move(cv_persistor), std::move(handler));
  return std::make_unique<ConfigRepository>(std::move(cf), std::move(cv));
}

}  // namespace sdk::configuration
