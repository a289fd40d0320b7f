#include "plugin/api/endpoints.h"

#include <arpa/inet.h>
#include <re2/re2.h>

#include <algorithm>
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

// Whether the endpoint's host is an IP address: four dotted decimal parts,
// or an IPv6 address in brackets. Such a host has no first label to replace.
bool hostIsIPAddress(std::string_view endpoint) {
  if (size_t scheme = endpoint.find("://"); scheme != std::string_view::npos) {
    endpoint.remove_prefix(scheme + 3);
  }
  endpoint = endpoint.substr(0, endpoint.find_first_of("/?#"));
  if (size_t at = endpoint.rfind('@'); at != std::string_view::npos) endpoint.remove_prefix(at + 1);
  if (endpoint.starts_with('[')) {
    size_t close = endpoint.find(']');
    if (close == std::string_view::npos) return false;
    std::string address(endpoint.substr(1, std::min(close, endpoint.find('%')) - 1));
    in6_addr v6{};
    return ::inet_pton(AF_INET6, address.c_str(), &v6) == 1;
  }
  std::string host(endpoint.substr(0, endpoint.find(':')));
  in_addr v4{};
  return ::inet_pton(AF_INET, host.c_str(), &v4) == 1;
}

}  // namespace

std::string endpointOfSubdomain(std::string_view endpoint, std::string_view subdomain) {
  if (endpoint.empty()) return "";
  // Every service is reached on that one host, as for a host without a dot.
  if (hostIsIPAddress(endpoint)) return std::string(endpoint);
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
