/*
 * Each guard returns the first condition that is not met as a translated error and stops there.
 * The second guard starts by running the first, so a missing endpoint or login is reported before
 * anything about the token or the cloud.
 */
#include "plugin/commands/checks.h"

#include "plugin/i18n/i18n.h"
#include "sdk/terminal/colors.h"

namespace plugin::commands {

using i18n::T;

sdk::Result<> checkLogin(sdk::plugin::PluginContext& context) {
  if (!context.HasAPIEndpoint()) {
    return sdk::Fail(T("No API endpoint set. Use '{{.Command}}' to set an endpoint.",
                       {{"Command", sdk::terminal::CommandColor("cv api")}}));
  }
  if (!context.IsLoggedIn()) {
    return sdk::Fail(T("Not logged in. Use '{{.Command}}' to log in.",
                       {{"Command", sdk::terminal::CommandColor("cv login")}}));
  }
  return {};
}

sdk::Result<> checkRCAvailability(sdk::plugin::PluginContext& context) {
  if (auto r = checkLogin(context); !r) return r;
  if (context.IAMToken().empty()) {
    return sdk::Fail(
        T("The remote API does not support the operation. IAM token service is not available."));
  }
  // Case matters here: "Public" is refused just as an empty type is.
  if (context.CloudType() != "public") {
    return sdk::Fail(T("This command is only available for public cloud."));
  }
  return {};
}

}  // namespace plugin::commands
