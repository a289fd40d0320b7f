/*
 * Reads the SDK's settings from the environment at each call and caches nothing. Text settings
 * come straight from fromEnv; numeric ones are constants that tie a name to its range and default
 * and are read through WholeNumber. CheckNumbers and the readers use the same constants, so they
 * agree on what is refused.
 */
#include "sdk/common/settings.h"

#include <cstdlib>
#include <limits>

#include "sdk/common/parse.h"

namespace sdk::settings {
namespace {

// The variable's value when it is set (even to the empty string), else the default.
std::string fromEnv(const char* name, const char* fallback) {
  // getenv gives null for an unset variable, and a std::string must not be built from null.
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string(fallback);
}

// The numeric settings of the SDK: name, range and default.
struct NumberSetting {
  const char* name;
  // Both bounds are included in the range.
  int64_t least, most, fallback;
  Result<int64_t> Read() const { return WholeNumber(name, least, most, fallback); }
  // Hides a refusal behind the default. The cast keeps the value because the settings read this
  // way go no higher than 86400.
  int Value() const { return static_cast<int>(Read().value_or(fallback)); }
};
constexpr NumberSetting kRetryBackoffMs{"OFFERWRIGHT_RETRY_BACKOFF_MS", 0, 60000, 500};
constexpr NumberSetting kStallTimeout{"OFFERWRIGHT_STALL_TIMEOUT", 1, 86400, 120};
constexpr NumberSetting kMaxAnswerMiB{"OFFERWRIGHT_MAX_ANSWER_MIB", 1, 4096, 64};
constexpr NumberSetting kLockTimeout{"OFFERWRIGHT_LOCK_TIMEOUT", 0, 3600, 10};

}  // namespace

// Set to the empty string, this gives an empty id and not "cf"; only the numeric settings treat
// empty as unset.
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
int RetryBackoffMs() { return kRetryBackoffMs.Value(); }
int StallTimeout() { return kStallTimeout.Value(); }
Result<int64_t> MaxAnswerMiB() { return kMaxAnswerMiB.Read(); }
Result<int64_t> LockTimeout() { return kLockTimeout.Read(); }

Result<int64_t> WholeNumber(std::string_view name, int64_t least, int64_t most, int64_t fallback) {
  // The name is copied because getenv needs a terminating null, which a string_view does not
  // promise.
  std::string text = fromEnv(std::string(name).c_str(), "");
  if (text.empty()) return fallback;
  // Digits only: ParseDecimalUint64 takes no sign, and a value too large for
  // 64 bits is out of every range.
  auto value = ParseDecimalUint64(text);
  // Compared while still unsigned: 9223372036854775808 would turn negative in the cast and could
  // then pass a range that starts below zero.
  if (value && *value <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    auto number = static_cast<int64_t>(*value);
    if (number >= least && number <= most) return number;
  }
  return Fail(Error(std::string(name) + " must be a whole number from " + std::to_string(least) +
                        " to " + std::to_string(most) + ", not '" + text + "'.",
                    &kBadNumber, BadNumber{std::string(name), least, most, text}));
}

Result<> CheckNumbers() {
  // The order decides which setting is reported when several are bad. A new numeric setting must
  // be added here to be checked before a run.
  for (const NumberSetting& setting :
       {kRetryBackoffMs, kStallTimeout, kMaxAnswerMiB, kLockTimeout}) {
    if (auto read = setting.Read(); !read) return Fail(read.error());
  }
  return {};
}

}  // namespace sdk::settings
