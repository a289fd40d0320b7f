// The guard checks commands run before they talk to the platform: an API
// endpoint and a login for the console, BSS and reload commands; those and an
// IAM token on the public cloud for the verification command.
#pragma once

#include "sdk/common/error.h"
#include "sdk/plugin/plugin_context.h"

namespace plugin::commands {

// Fails with the endpoint hint (no API endpoint set), else with the login
// hint (not logged in); both name the host command to run, coloured.
sdk::Result<> checkLogin(sdk::plugin::PluginContext& context);

// checkLogin, then an IAM token, then the cloud type "public" (exactly).
sdk::Result<> checkRCAvailability(sdk::plugin::PluginContext& context);

}  // namespace plugin::commands
