#include "plugin/helpers/settings.h"

#include <cstdlib>

#include "plugin/i18n/i18n.h"
#include "sdk/common/parse.h"

namespace plugin::settings {
namespace {

// The variable's value when it is set (even to the empty string), else the
// default.
std::string fromEnv(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string(fallback);
}

}  // namespace

std::string ResourceCatalogURL() {
  return fromEnv("OFFERWRIGHT_RESOURCE_CATALOG_URL", "https://resource-catalog.cirrova.cloud");
}

std::string StagingResourceCatalogURL() {
  return fromEnv("OFFERWRIGHT_STAGING_RESOURCE_CATALOG_URL",
                 "https://resource-catalog.test.cirrova.cloud");
}

sdk::Result<size_t> MaxInFlight() {
  constexpr uint64_t kDefault = 8, kMost = 64;
  std::string text = fromEnv("OFFERWRIGHT_MAX_IN_FLIGHT", "");
  if (text.empty()) return kDefault;
  auto value = sdk::ParseDecimalUint64(text);
  if (!value || *value < 1 || *value > kMost) {
    return sdk::Fail(i18n::T(
        "OFFERWRIGHT_MAX_IN_FLIGHT must be a whole number from 1 to 64, not '{{.Value}}'.",
        {{"Value", text}}));
  }
  return static_cast<size_t>(*value);
}

sdk::Result<std::chrono::seconds> RetryBudget() {
  constexpr uint64_t kMost = 600;
  std::string text = fromEnv("OFFERWRIGHT_RETRY_BUDGET_S", "");
  if (text.empty()) return kDefaultRetryBudget;
  auto value = sdk::ParseDecimalUint64(text);
  if (!value || *value > kMost) {
    return sdk::Fail(i18n::T(
        "OFFERWRIGHT_RETRY_BUDGET_S must be a whole number from 0 to 600, not '{{.Value}}'.",
        {{"Value", text}}));
  }
  return std::chrono::seconds(*value);
}

}  // namespace plugin::settings
