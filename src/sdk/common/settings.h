// Settings that the program needs but no host file holds: client credentials
// of the token services and the built-in endpoints. Each has a documented
// default and can be overridden by an environment variable (see README).
// No secret is built in.
#pragma once

#include <string>

namespace sdk::settings {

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
// default 500, from 0 to 60000. A value that is not a whole number in that
// range is ignored.
int RetryBackoffMs();
// How long an exchange without an overall time limit may go with nothing
// arriving before it is given up, in seconds; OFFERWRIGHT_STALL_TIMEOUT,
// default 120, from 1 to 86400. A value that is not a whole number in that
// range is ignored.
int StallTimeout();

}  // namespace sdk::settings
