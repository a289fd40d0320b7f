/*
 * Sends requests to the resource catalog with the user's IAM token and turns its answers into
 * typed errors. Get, Delete and the paginated walk all go through Send, which makes the exchange,
 * renews a refused token once and repeats the request. An error answer then passes through
 * ErrorFromResponse, which picks the error's kind from the body, and describeSilence, which fills
 * in a missing message. The walk resolves each page's link and checks its origin before the next
 * request, since the client's default headers carry the token wherever the request goes.
 */
#include "plugin/api/client/resource_catalog_client.h"

#include <chrono>
#include <cstdlib>
#include <set>

#include "plugin/helpers/endpoint.h"
#include "plugin/helpers/page_walk.h"
#include "plugin/i18n/i18n.h"
#include "plugin/version/version.h"
#include "sdk/common/settings.h"
#include "sdk/common/strings.h"

namespace plugin::api::client {

const sdk::ErrorKind kAPIError{"APIError"};
const sdk::ErrorKind kResourceNotFoundError{"ResourceNotFoundError"};

namespace {

std::string env(const char* name) {
  // getenv gives null for an unset variable, which a std::string must not be built from; unset and
  // set-but-empty read the same to callers.
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The port a URL reaches: the written one without leading zeros, else the
// scheme's default.
std::string effectivePort(const sdk::http::Url& url) {
  // SameOrigin compares these texts, so equal ports must be spelled alike: "0443" becomes "443"
  // and matches an https address with no port, and "000" becomes "0".
  std::string port = url.Port();
  if (port.empty()) {
    if (url.scheme == "https") return "443";
    if (url.scheme == "http") return "80";
    return "";
  }
  size_t digits = port.find_first_not_of('0');
  return digits == std::string::npos ? "0" : port.substr(digits);
}

// "scheme://host:port" as the refusal names it.
std::string originText(const sdk::http::Url& url) {
  std::string host = url.Hostname();
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return url.scheme + "://" + host + ":" + effectivePort(url);
}

// An error answer without a message (an empty body from a proxy or a load
// balancer, or an error object without one) would read "[503] " and leave
// the user guessing: the status line says what the server did.
sdk::Error describeSilence(sdk::Error error, const std::optional<sdk::http::Response>& response) {
  // Without a response there is no status line to quote, so the error stays as it is.
  if (!response) return error;
  std::string status = "HTTP " + std::to_string(response->status_code);
  if (!sdk::IsBlank(response->status_text)) status += " " + response->status_text;
  std::string said = "the server gave no message (" + status + ")";
  if (error.Is(kAPIError) || error.Is(kResourceNotFoundError)) {
    const auto* api = error.As<APIError>();
    if (api == nullptr || !sdk::IsBlank(api->ErrorMessage)) return error;
    // The code and the kind are kept, so callers testing for a missing resource still match. Code
    // 404 with a blank message, on a 404 status with the text "Not Found", reads "[404] the server
    // gave no message (HTTP 404 Not Found)".
    APIError described{api->ErrorCode, said};
    return sdk::Error(APIErrorText(described),
                      error.Is(kAPIError) ? &kAPIError : &kResourceNotFoundError, described);
  }
  // An untyped error from ErrorFromResponse already quotes the body, so it is replaced only when
  // that body is blank.
  if (!sdk::IsBlank(response->body)) return error;
  return sdk::Error("[" + std::to_string(response->status_code) + "] " + said);
}

}  // namespace

std::string APIErrorText(const APIError& error) {
  return "[" + std::to_string(error.ErrorCode) + "] " + error.ErrorMessage;
}

sdk::Error ErrorFromResponse(int status_code, const std::string& body) {
  APIError error;
  // A body that is not the catalog's error object leaves the code at 0.
  if (!sdk::json::DecodeRecord(std::string_view(body), error, sdk::json::kAnswerRules))
    error = APIError{};
  if (error.ErrorCode == 404) {
    return sdk::Error(APIErrorText(error), &kResourceNotFoundError, error);
  }
  // Zero stands for "no code", so a body that spells out code 0 is also reported as plain text
  // under the HTTP status.
  if (error.ErrorCode != 0) return sdk::Error(APIErrorText(error), &kAPIError, error);
  return sdk::Error("[" + std::to_string(status_code) + "] " + body);
}

bool SameOrigin(const sdk::http::Url& origin, const sdk::http::Url& next) {
  // Two addresses without a scheme never match, even when they are otherwise equal.
  return origin.scheme == next.scheme && !origin.scheme.empty() &&
         sdk::EqualFold(origin.Hostname(), next.Hostname()) &&
         effectivePort(origin) == effectivePort(next);
}

ResourceCatalogClient::ResourceCatalogClient(std::string endpoint,
                                             sdk::plugin::PluginContext& context,
                                             bool own_connections,
                                             std::shared_ptr<const std::atomic<bool>> cancelled)
    : endpoint_(std::move(endpoint)),
      context_(context),
      client_(HTTPClient(context, own_connections, std::move(cancelled)), DefaultHeader(context)) {}

std::string ResourceCatalogClient::URL(std::string_view path) const {
  // This test comes first: with an empty endpoint the environment variable has no effect.
  if (endpoint_.empty()) return std::string(path);
  std::string prefix = env("RESOURCE_CATALOG_ENDPOINT");
  if (prefix.empty()) prefix = endpoint_;
  return prefix + helpers::cleanPath(path);
}

Outcome ResourceCatalogClient::Get(std::string_view url, const sdk::rest::ResultTarget& result) {
  auto request = sdk::rest::GetRequest(URL(url));
  return Send(request, result);
}

Outcome ResourceCatalogClient::Delete(std::string_view url) {
  auto request = sdk::rest::DeleteRequest(URL(url));
  return Send(request);
}

Outcome ResourceCatalogClient::Send(sdk::rest::Request& request,
                                    const sdk::rest::ResultTarget& result) {
  // Read before the exchange, so that the refresher is told which token was refused.
  std::string used = client_.DefaultHeader.Get("Authorization");
  Outcome outcome = client_.Do(request, result);
  if (outcome.StatusCode() == 401) {
    auto token = refresh_ ? refresh_(used) : context_.RefreshIAMToken();
    if (!token) {
      std::string text = i18n::T("Login expired. Use 'cv login' to relogin and try again.\n");
      // Logging in again cannot help a renewal that lacks the client secret.
      if (sdk::settings::IAMClientSecret().empty()) {
        text += i18n::T(
            "OFFERWRIGHT_IAM_CLIENT_SECRET is not set: IAM token renewals need the IAM client "
            "secret issued for the CLI client.\n");
      }
      // The outcome keeps the 401 response; only its error is replaced, and the catalog's own
      // message is not reported.
      outcome.error = sdk::Error(std::move(text));
      return outcome;
    }
    // Must be set before the request is repeated. A second 401 is not renewed again but handled
    // below like other error answers.
    client_.DefaultHeader.Set("Authorization", *token);
    outcome = client_.Do(request, result);
  }
  if (outcome.error && outcome.error->Is(sdk::rest::kErrorResponse)) {
    const auto* answer = outcome.error->As<sdk::rest::ErrorResponse>();
    // `answer` points into the error being replaced; the new error is fully built from it before
    // the assignment.
    outcome.error =
        describeSilence(ErrorFromResponse(answer->StatusCode, answer->Message), outcome.response);
  }
  return outcome;
}

Outcome ResourceCatalogClient::walk(
    std::string_view url, const std::function<sdk::Result<bool>(const PaginatedResource&)>& page) {
  Outcome last;
  auto origin = sdk::http::ParseUrl(url);
  if (!origin) {
    last.error = origin.error();
    return last;
  }
  sdk::http::Url current = *origin;
  std::string address(url);  // the first request goes out as given
  helpers::FetchedPages fetched;
  for (;;) {
    // Checked before sending, so a repeated address costs no request.
    if (auto fresh = fetched.Next(address); !fresh) {
      last.error = fresh.error();
      return last;
    }
    // A new record for each page: a last page without "next" must not inherit the link of the page
    // before, or the walk would not end there.
    PaginatedResource resources_page;
    auto request = sdk::rest::GetRequest(address);
    Outcome outcome = Send(request, resources_page);
    if (!outcome) return outcome;
    // The page's text is not needed once decoded.
    if (outcome.response) std::string().swap(outcome.response->body);
    auto go_on = page(resources_page);
    if (!go_on) {
      outcome.error = go_on.error();
      return outcome;
    }
    if (!*go_on || resources_page.Next.empty()) return outcome;
    // Kept so that a bad or refused link is reported together with the response of the page that
    // named it.
    last = std::move(outcome);

    auto reference = sdk::http::ParseUrl(resources_page.Next);
    if (!reference) {
      last.error = reference.error();
      return last;
    }
    sdk::http::Url next = sdk::http::ResolveReference(current, *reference);
    if (!SameOrigin(*origin, next)) {
      // Every request carries the user's token: it goes nowhere but where
      // the list began.
      last.error = sdk::Error("The list's next page is on " + originText(next) + ", not on " +
                              originText(*origin) + " where the list began: not followed.");
      return last;
    }
    current = std::move(next);
    address = current.String();
  }
}

sdk::rest::HeaderMap DefaultHeader(sdk::plugin::PluginContext& context) {
  sdk::rest::HeaderMap header;
  header.Set("User-Agent", version::UserAgent());
  // The token is read once, when the header is built; a client's later tokens come from the
  // renewal in Send.
  header.Set("Authorization", context.IAMToken());
  header.Set("Accept-Language", "*");
  return header;
}

std::shared_ptr<const sdk::http::Client> HTTPClient(
    sdk::plugin::PluginContext& context, bool own_connections,
    std::shared_ptr<const std::atomic<bool>> cancelled) {
  // The SSL and time-out settings are read here once, so changing them later does not alter a
  // client already built.
  return sdk::http::NewTracedClient({.skip_ssl_validation = context.IsSSLDisabled(),
                                     .timeout = std::chrono::seconds(context.HTTPTimeout()),
                                     .own_connections = own_connections,
                                     .cancelled = std::move(cancelled)});
}

std::unique_ptr<ResourceCatalogClient> NewResourceCatalogClient(
    std::string endpoint, sdk::plugin::PluginContext& context, bool own_connections,
    std::shared_ptr<const std::atomic<bool>> cancelled) {
  return std::make_unique<ResourceCatalogClient>(std::move(endpoint), context, own_connections,
                                                 std::move(cancelled));
}

}  // namespace plugin::api::client
