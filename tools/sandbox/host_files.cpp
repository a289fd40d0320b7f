/*
 * Writes the two configuration files that make the host CLI see a user logged in to the sandbox.
 * WriteHostFiles first reads both existing files through existingEndpoint and gives up if either
 * names an endpoint that isSandboxEndpoint rejects. Only then does it make directories, fill the
 * two records and save them. A refusal therefore leaves the home directory as it was, and one user
 * identity feeds both files.
 */
#include "tools/sandbox/host_files.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "sdk/configuration/config_data.h"
#include "sdk/configuration/paths.h"
#include "sdk/configuration/persistor.h"

namespace sandbox {
namespace {

namespace fs = std::filesystem;
using sdk::configuration::CFConfigData;
using sdk::configuration::CVConfigData;

bool isSandboxEndpoint(std::string_view url, std::string_view host) {
  for (std::string_view scheme : {"http://", "https://"}) {
    std::string prefix = std::string(scheme) + std::string(host) + ":";
    if (url.starts_with(prefix)) return true;
  }
  return false;
}

sdk::Result<> makeDir(const std::string& path) {
  std::error_code ec;
  // A directory that already exists keeps its permissions; only one made here is narrowed to its
  // owner.
  if (fs::is_directory(path, ec)) return {};
  fs::create_directories(path, ec);
  if (ec) return sdk::Fail("cannot create " + path + ": " + ec.message());
  fs::permissions(path, fs::perms::owner_all, ec);
  return {};
}

// The endpoint a file already logs in to, "" when none; a failure when the
// file exists but cannot be read as a host file.
template <class Record>
sdk::Result<std::string> existingEndpoint(const std::string& path, std::string Record::*field) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return std::string();
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  if (!in) return sdk::Fail("cannot read " + path + ": " + std::strerror(errno));
  Record record;
  // Content that does not parse is an error rather than "no login", because nobody can tell whose
  // login would be lost.
  if (auto r = record.Unmarshal(content.str()); !r) {
    return sdk::Fail(path + " is not a host configuration file (" + r.error().Text() +
                     "); not overwriting it");
  }
  return record.*field;
}

}  // namespace

sdk::Result<> WriteHostFiles(const std::string& home, const HostEndpoints& endpoints,
                             const Login& login) {
  using sdk::configuration::JoinPath;
  std::string config_dir = JoinPath({home, ".cirrova"});
  std::string cf_dir = JoinPath({config_dir, ".cf"});
  std::string cv_path = JoinPath({config_dir, "config.json"});
  std::string cf_path = JoinPath({cf_dir, "config.json"});

  auto target = existingEndpoint<CFConfigData>(cf_path, &CFConfigData::Target);
  if (!target) return std::unexpected(target.error());
  // An empty endpoint means no file or a file without a login, and both may be replaced.
  if (!target->empty() && !isSandboxEndpoint(*target, "api.localhost")) {
    return sdk::Fail(cf_path + " holds a login to " + *target + "; not overwriting it");
  }
  auto iam = existingEndpoint<CVConfigData>(cv_path, &CVConfigData::IAMEndpoint);
  if (!iam) return std::unexpected(iam.error());
  if (!iam->empty() && !isSandboxEndpoint(*iam, "iam.localhost")) {
    return sdk::Fail(cv_path + " holds a login to " + *iam + "; not overwriting it");
  }
  // Parents come first, so that each level goes through makeDir itself and gets its permissions,
  // instead of being made in passing by create_directories.
  for (const std::string& dir : {home, config_dir, cf_dir}) {
    if (auto r = makeDir(dir); !r) return r;
  }

  const Identity& user = SandboxUser();
  CFConfigData cf = sdk::configuration::NewCFConfigData(false);
  cf.Target = endpoints.api;
  cf.APIVersion = "2.164.0";
  cf.AuthorizationEndpoint = endpoints.uaa;
  cf.UaaEndpoint = endpoints.uaa;
  cf.AccessToken = login.uaa_access;
  cf.RefreshToken = login.uaa_refresh;
  cf.SSHOAuthClient = "ssh-proxy";
  cf.OrganizationFields.GUID = user.org_id;
  cf.OrganizationFields.Name = user.org_name;
  cf.SpaceFields.GUID = "5a4d0b0c-0000-4000-8000-0000000000b1";
  cf.SpaceFields.Name = "dev";
  cf.SSLDisabled = endpoints.ssl_disabled;

  CVConfigData cv = sdk::configuration::NewCVConfigData(false);
  // A region of a cloud with a name of its own (neither production nor
  // staging), so every endpoint comes from the API endpoint.
  cv.Region = "sandbox-local";
  cv.RegionID = "sandbox:local:sandbox-local";
  cv.RegionType = "public";
  cv.IAMEndpoint = endpoints.iam;
  cv.IAMID = user.iam_id;
  cv.IAMToken = login.iam_access;
  cv.IAMRefreshToken = login.iam_refresh;
  // This value and the next are filled by position, so their order must follow the field order of
  // the SDK structs.
  cv.Account = {user.account_id, user.account_name, user.iam_id};
  cv.ResourceGroup = {"5a4d0b0c-0000-4000-8000-0000000000c1", "default", "ACTIVE", true,
                      "5a4d0b0c-0000-4000-8000-0000000000d1"};

  if (auto r = sdk::configuration::DiskPersistor(cf_path).Save(cf); !r) {
    return sdk::Fail("cannot write " + cf_path + ": " + r.error().Text());
  }
  if (auto r = sdk::configuration::DiskPersistor(cv_path).Save(cv); !r) {
    return sdk::Fail("cannot write " + cv_path + ": " + r.error().Text());
  }
  return {};
}

}  // namespace sandbox
