#include "plugin/helpers/settings.h"

#include <cstdlib>

#include "plugin/i18n/i18n.h"
#include "sdk/common/settings.h"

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
  auto value = sdk::settings::WholeNumber("OFFERWRIGHT_MAX_IN_FLIGHT", 1, 64, 8);
  if (!value) return sdk::Fail(Translated(value.error()));
  return static_cast<size_t>(*value);
}

sdk::Result<> CheckNumbers() {
  if (auto sdk_numbers = sdk::settings::CheckNumbers(); !sdk_numbers) {
    return sdk::Fail(Translated(sdk_numbers.error()));
  }
  if (auto width = MaxInFlight(); !width) return sdk::Fail(width.error());
  if (auto budget = RetryBudget(); !budget) return sdk::Fail(budget.error());
  return {};
}

sdk::Error Translated(sdk::Error error) {
  const auto* bad = error.As<sdk::settings::BadNumber>();
  if (!error.Is(sdk::settings::kBadNumber) || bad == nullptr) return error;
  return sdk::Error(i18n::T("{{.Name}} must be a whole number from {{.Least}} to {{.Most}}, not "
                            "'{{.Value}}'.",
                            {{"Name", bad->Name},
                             {"Least", std::to_string(bad->Least)},
                             {"Most", std::to_string(bad->Most)},
                             {"Value", bad->Value}}),
                    &sdk::settings::kBadNumber, *bad);
}

sdk::Result<std::chrono::seconds> RetryBudget() {
  auto seconds =
      sdk::settings::WholeNumber("OFFERWRIGHT_RETRY_BUDGET_S", 0, 600, kDefaultRetryBudget.count());
  if (!seconds) return sdk::Fail(Translated(seconds.error()));
  return std::chrono::seconds(*seconds);
}

}  // namespace plugin::settings
