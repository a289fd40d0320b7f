#include "sdk/common/settings.h"

#include <cstdlib>

namespace sdk::settings {
namespace {

// The variable's value when it is set (even to the empty string), else the default.
std::string fromEnv(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string(fallback);
}

// The variable as a whole number from `least` to `most`; `fallback` when it
// is unset or anything else.
int wholeNumber(const char* name, int fallback, int least, int most) {
  std::string text = fromEnv(name, "");
  if (text.empty() || text.size() > 9) return fallback;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return fallback;
    value = value * 10 + (c - '0');
  }
  return value >= least && value <= most ? value : fallback;
}

}  // namespace

std::string UAAClientID() { return fromEnv("OFFERWRIGHT_UAA_CLIENT_ID", "cf"); }
std::string UAAClientSecret() { return fromEnv("OFFERWRIGHT_UAA_CLIENT_SECRET", ""); }
std::string IAMClientID() { return fromEnv("OFFERWRIGHT_IAM_CLIENT_ID", "cv"); }
std::string IAMClientSecret() { return fromEnv("OFFERWRIGHT_IAM_CLIENT_SECRET", ""); }
std::string PluginRepoURL() {
  return fromEnv("OFFERWRIGHT_PLUGIN_REPO_URL", "https://plugins.cirrova.cloud");
}
std::string CFPluginRepoURL() {
  return fromEnv("OFFERWRIGHT_CF_PLUGIN_REPO_URL", "https://plugins.cloudfoundry.org");
}
std::string CLIInfoEndpoint() {
  return fromEnv("OFFERWRIGHT_CLI_INFO_ENDPOINT", "https://clis.cirrova.cloud/info");
}
int RetryBackoffMs() { return wholeNumber("OFFERWRIGHT_RETRY_BACKOFF_MS", 500, 0, 60000); }
int StallTimeout() { return wholeNumber("OFFERWRIGHT_STALL_TIMEOUT", 120, 1, 86400); }

}  // namespace sdk::settings
