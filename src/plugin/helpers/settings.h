// The plug-in's own settings that no host file holds: where the resource
// catalog of each known cloud is, and how many requests a long walk sends
// side by side. Each has a documented default and can be overridden by an
// environment variable (see README).
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "sdk/common/error.h"

namespace plugin::settings {

// The resource catalog of the production cloud (cloud name "cirrova");
// OFFERWRIGHT_RESOURCE_CATALOG_URL, default
// "https://resource-catalog.cirrova.cloud".
std::string ResourceCatalogURL();
// The resource catalog of the staging cloud (cloud name "staging");
// OFFERWRIGHT_STAGING_RESOURCE_CATALOG_URL, default
// "https://resource-catalog.test.cirrova.cloud".
std::string StagingResourceCatalogURL();

// How many requests a long walk sends side by side (the pages of a list
// that says how many follow, the services of a verification);
// OFFERWRIGHT_MAX_IN_FLIGHT, default 8 (also when set to the empty string),
// from 1 (one request at a time, exactly in order) to 64. Any other value is
// refused with an error that names it.
sdk::Result<size_t> MaxInFlight();

// Every numeric setting of the plug-in and of the SDK below it, read as the
// run will read them: the first that is not a whole number in its range, with
// its message translated, or success. The dispatcher calls it before a
// command sends anything.
sdk::Result<> CheckNumbers();

// `error` told in the plug-in's language when it is a refused numeric
// setting (sdk::settings::kBadNumber), else unchanged.
sdk::Error Translated(sdk::Error error);

// How long the waits before a read that met a passing fault is sent again
// may add up to; OFFERWRIGHT_RETRY_BUDGET_S, in seconds, default 20 (also
// when set to the empty string), from 0 (no second attempt) to 600. Any
// other value is refused with an error that names it.
inline constexpr std::chrono::seconds kDefaultRetryBudget{20};
sdk::Result<std::chrono::seconds> RetryBudget();

}  // namespace plugin::settings
