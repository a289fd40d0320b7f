// Where the console and BSS APIs are: the subdomain rule that turns the host
// API endpoint into a sibling service's endpoint, and the order of sources
// for each endpoint (environment, saved setting, host configuration).
#pragma once

#include <string>
#include <string_view>

#include "sdk/plugin/plugin_context.h"

namespace plugin::api {

// The endpoint with the first label of its host replaced by `subdomain`:
// https://api.example.com:8443/x with "console" gives
// https://console.example.com:8443/x. A scheme other than a lower-case http
// or https is taken for part of the host; an endpoint without a dot, or
// whose host is an IP address (v4, or v6 in brackets), is returned
// unchanged, an empty one as "".
std::string endpointOfSubdomain(std::string_view endpoint, std::string_view subdomain);

// BSS_CATALOG_API_ENDPOINT when set, else the "provision-catalog" sibling of
// the host API endpoint; normalised either way.
std::string BSSCatalogEndpoint(sdk::plugin::PluginContext& context);

// The first non-empty of CONSOLE_API_ENDPOINT, the saved "ConsoleApiEndpoint"
// setting, the host's console endpoint and the "console" sibling of the host
// API endpoint; normalised (so "https://" when nothing is configured).
std::string ConsoleEndpoint(sdk::plugin::PluginContext& context);

}  // namespace plugin::api
