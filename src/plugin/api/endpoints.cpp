#include "plugin/api/endpoints.h"

#include <re2/re2.h>

#include <cstdlib>

#include "plugin/helpers/endpoint.h"

namespace plugin::api {
namespace {

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// An optional lower-case http:// or https:// (group 1), a run without dots,
// then one or more dot-led parts (group 2 keeps the last one, which runs to
// the end of the text).
const RE2& domainRegExp() {
  static const RE2 re(R"((^https?://)?[^\.]+(\..+)+)");
  return re;
}

}  // namespace

std::string endpointOfSubdomain(std::string_view endpoint, std::string_view subdomain) {
  if (endpoint.empty()) return "";
  std::string out(endpoint);
  // The template "${1}" + subdomain + "${2}"; a subdomain holding a
  // backslash must not read as a group reference.
  std::string rewrite = "\\1";
  for (char c : subdomain) {
    if (c == '\\') rewrite += '\\';
    rewrite += c;
  }
  rewrite += "\\2";
  RE2::GlobalReplace(&out, domainRegExp(), rewrite);
  return out;
}

std::string BSSCatalogEndpoint(sdk::plugin::PluginContext& context) {
  std::string endpoint = env("BSS_CATALOG_API_ENDPOINT");
  if (endpoint.empty()) endpoint = endpointOfSubdomain(context.APIEndpoint(), "provision-catalog");
  return helpers::NormalizeEndpoint(endpoint);
}

std::string ConsoleEndpoint(sdk::plugin::PluginContext& context) {
  std::string endpoint = env("CONSOLE_API_ENDPOINT");
  if (endpoint.empty()) {
    auto saved = context.PluginConfig().GetString("ConsoleApiEndpoint");
    if (saved) endpoint = *saved;
  }
  if (endpoint.empty()) endpoint = context.ConsoleEndpoint();
  if (endpoint.empty()) endpoint = endpointOfSubdomain(context.APIEndpoint(), "console");
  return helpers::NormalizeEndpoint(endpoint);
}

}  // namespace plugin::api
