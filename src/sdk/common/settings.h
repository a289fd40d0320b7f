// Settings that the program needs but no host file holds: client credentials
// of the token services and the built-in endpoints. Each has a documented
// default and can be overridden by an environment variable (see README).
// No secret is built in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sdk/common/error.h"

namespace sdk::settings {

// A numeric setting read from the environment that was not a whole number
// in its range: the error's detail, so that a caller can tell it in its own
// language.
struct BadNumber {
  std::string Name;
  int64_t Least = 0;
  int64_t Most = 0;
  std::string Value;
};
inline constexpr ErrorKind kBadNumber{"bad numeric setting"};

// The one reading of every numeric setting: the environment variable `name`
// as a whole number from `least` to `most`; `fallback` when it is unset or
// set to the empty string. Anything else (a sign, blanks, other characters,
// a number out of range) fails with the text
//   NAME must be a whole number from LEAST to MOST, not 'VALUE'.
// and a BadNumber detail (kind kBadNumber).
Result<int64_t> WholeNumber(std::string_view name, int64_t least, int64_t most, int64_t fallback);

// Every numeric setting the SDK reads, each through WholeNumber: the first
// that is refused, or success. A run checks them before it sends anything;
// the readers below then never see a refused value.
Result<> CheckNumbers();

// UAA OAuth client id; OFFERWRIGHT_UAA_CLIENT_ID, default "cf".
std::string UAAClientID();
// UAA OAuth client secret; OFFERWRIGHT_UAA_CLIENT_SECRET, default empty.
std::string UAAClientSecret();
// IAM client id; OFFERWRIGHT_IAM_CLIENT_ID, default "cv".
std::string IAMClientID();
// IAM client secret; OFFERWRIGHT_IAM_CLIENT_SECRET, no default (empty): the
// value issued for the CLI client must be supplied for IAM requests.
std::string IAMClientSecret();

// The host's official plug-in repository, put into a new host file;
// OFFERWRIGHT_PLUGIN_REPO_URL, default "https://plugins.cirrova.cloud".
std::string PluginRepoURL();
// The Cloud Foundry community plug-in repository, put into a new Cloud
// Foundry file; OFFERWRIGHT_CF_PLUGIN_REPO_URL, default
// "https://plugins.cloudfoundry.org".
std::string CFPluginRepoURL();
// The CLI information endpoint reported when the host file names none;
// OFFERWRIGHT_CLI_INFO_ENDPOINT, default "https://clis.cirrova.cloud/info".
std::string CLIInfoEndpoint();

// The first wait before a request that met a passing fault is sent again, in
// milliseconds; each later wait doubles it. OFFERWRIGHT_RETRY_BACKOFF_MS,
// default 500, from 0 to 60000. A refused value (see CheckNumbers) gives the
// default.
int RetryBackoffMs();
// How long an exchange without an overall time limit may go with nothing
// arriving before it is given up, in seconds; OFFERWRIGHT_STALL_TIMEOUT,
// default 120, from 1 to 86400. A refused value (see CheckNumbers) gives the
// default.
int StallTimeout();
// The largest answer body an exchange takes, in MiB; OFFERWRIGHT_MAX_ANSWER_MIB,
// default 64, from 1 to 4096.
Result<int64_t> MaxAnswerMiB();
// How many seconds a run waits for the lock of a host file or of the
// settings file; OFFERWRIGHT_LOCK_TIMEOUT, default 10, from 0 to 3600.
Result<int64_t> LockTimeout();

}  // namespace sdk::settings
