#include "plugin/api/services.h"

#include <algorithm>
#include <chrono>
#include <set>

#include "plugin/api/endpoints.h"
#include "plugin/errors/errors.h"
#include "plugin/i18n/i18n.h"
#include "plugin/version/version.h"
#include "sdk/common/strings.h"
#include "sdk/http/sender.h"
#include "sdk/i18n/detector.h"
#include "sdk/i18n/language.h"

namespace plugin::api {

const sdk::ErrorKind kAPIError{"APIError"};
const sdk::ErrorKind kResourceNotFoundError{"ResourceNotFoundError"};

namespace {

// The console's error body.
struct ConsoleError {
  int StatusCode = 0;
  std::string Message;
};
void VisitFields(ConsoleError& r, auto&& field) {
  field("statusCode", r.StatusCode);
  field("message", r.Message);
}
// The same body as the console handler reads it: a member of the wrong type
// is passed over and the other still counts (a message that is a number
// leaves the status code standing); text that is not JSON gives nothing.
struct LooseConsoleError {
  sdk::json::Captured<int> StatusCode;
  sdk::json::Captured<std::string> Message;
};
void VisitFields(LooseConsoleError& r, auto&& field) {
  field("statusCode", r.StatusCode);
  field("message", r.Message);
}

// An error answer without a description (an empty body from a proxy or a
// load balancer, or an error object without a message) would end in
// "Description: ." and leave the user guessing: the status line says what
// the server did.
sdk::Error describeSilence(int status_code, std::string message, const ErrorAnswer& response) {
  if (sdk::IsBlank(message) && !response.Status.empty()) {
    message = i18n::T("the server gave none ({{.Status}})", {{"Status", response.Status}});
  }
  return errors::NewServerError(status_code, sdk::http::CutServerText(message));
}

// Certificate checks: off everywhere when the host's own SSL checks are
// off; the console endpoint's --skip-ssl-validation covers that endpoint's
// host and port and nothing else, so that a BSS or catalog server whose
// certificate cannot be checked is not trusted with what is sent to it.
void setCertificateChecks(client::Service& service, sdk::plugin::PluginContext& context) {
  service.skip_ssl_validation = context.IsSSLDisabled();
  if (context.PluginConfig().GetBool("ConsoleApiSkipSSLValidation").value_or(false)) {
    service.skip_ssl_validation_for = ConsoleEndpoint(context);
  }
}

// What the console and BSS share.
client::Service uaaService(std::string endpoint, client::ErrorHandler on_error,
                           sdk::plugin::PluginContext& context) {
  client::Service service;
  service.endpoint = std::move(endpoint);
  service.headers = defaultHeader(context);
  service.token = client::Token::kUAA;
  service.on_error = std::move(on_error);
  service.pages = client::Pages::kConsole;
  setCertificateChecks(service, context);
  service.timeout = std::chrono::seconds(context.HTTPTimeout());
  return service;
}

}  // namespace

sdk::Error BSSErrorHandler(const ErrorAnswer& response) {
  ConsoleError body;  // the same two keys
  if (sdk::json::DecodeRecord(std::string_view(response.ResponseText), body,
                              sdk::json::kAnswerRules)) {
    return describeSilence(body.StatusCode, body.Message, response);
  }
  return describeSilence(response.StatusCode, response.ResponseText, response);
}

sdk::Error ConsoleErrorHandler(const ErrorAnswer& response) {
  LooseConsoleError body;
  (void)sdk::json::DecodeRecord(std::string_view(response.ResponseText), body,
                                sdk::json::kAnswerRules);
  if (body.StatusCode.value != 0) {
    return describeSilence(body.StatusCode.value, body.Message.value, response);
  }
  return describeSilence(response.StatusCode, response.ResponseText, response);
}

std::string APIErrorText(const APIError& error) {
  return "[" + std::to_string(error.ErrorCode) + "] " +
         sdk::http::CutServerText(error.ErrorMessage);
}

sdk::Error ErrorFromResponse(int status_code, const std::string& body) {
  APIError error;
  // A body that is not the catalog's error object leaves the code at 0.
  if (!sdk::json::DecodeRecord(std::string_view(body), error, sdk::json::kAnswerRules))
    error = APIError{};
  if (error.ErrorCode == 404) {
    return sdk::Error(APIErrorText(error), &kResourceNotFoundError, error);
  }
  if (error.ErrorCode != 0) return sdk::Error(APIErrorText(error), &kAPIError, error);
  return sdk::Error("[" + std::to_string(status_code) + "] " + sdk::http::CutServerText(body));
}

sdk::Error CatalogErrorHandler(const ErrorAnswer& response) {
  sdk::Error error = ErrorFromResponse(response.StatusCode, response.ResponseText);
  if (response.Status.empty()) return error;
  // An answer without a message would read "[503] " and leave the user
  // guessing: the status line says what the server did.
  std::string said =
      i18n::T("the server gave no message ({{.Status}})", {{"Status", response.Status}});
  if (error.Is(kAPIError) || error.Is(kResourceNotFoundError)) {
    const auto* api = error.As<APIError>();
    if (api == nullptr || !sdk::IsBlank(api->ErrorMessage)) return error;
    APIError described{api->ErrorCode, said};
    return sdk::Error(APIErrorText(described),
                      error.Is(kAPIError) ? &kAPIError : &kResourceNotFoundError, described);
  }
  if (!sdk::IsBlank(response.ResponseText)) return error;
  return sdk::Error("[" + std::to_string(response.StatusCode) + "] " + said);
}

std::vector<std::string> acceptLangs(std::string_view context_locale, std::string_view os_locale) {
  std::vector<std::string> tags;
  std::set<std::string> seen;
  for (std::string_view locale : {context_locale, os_locale, std::string_view("en_US")}) {
    if (locale.empty()) continue;
    for (const std::string& language : sdk::i18n::ParseLanguageTags(locale)) {
      std::vector<std::string> matching = sdk::i18n::MatchingTags(language);
      std::sort(matching.begin(), matching.end());
      for (auto it = matching.rbegin(); it != matching.rend(); ++it) {
        if (seen.insert(*it).second) tags.push_back(*it);
      }
    }
  }
  return tags;
}

std::vector<std::string> acceptLangs(sdk::plugin::PluginContext& context) {
  return acceptLangs(context.Locale(), sdk::i18n::OsDetector().DetectLocale());
}

sdk::rest::HeaderMap defaultHeader(sdk::plugin::PluginContext& context) {
  sdk::rest::HeaderMap header;
  header.Set("User-Agent", version::UserAgent());
  header.Set("Authorization", context.UAAToken());
  for (std::string& tag : acceptLangs(context)) header.Add("Accept-Language", std::move(tag));
  return header;
}

client::Service ConsoleService(sdk::plugin::PluginContext& context) {
  client::Service service =
      uaaService(ConsoleEndpoint(context) + "/rest", ConsoleErrorHandler, context);
  service.name = i18n::T("The console");
  // The region does not change during a run: read once, here, so that
  // workers never touch the context.
  if (std::string id = context.Region().ID; !id.empty()) {
    service.before = [id](sdk::rest::Request& request) -> sdk::Result<> {
      request.Query("env_id", id);
      return {};
    };
  }
  return service;
}

client::Service BSSService(sdk::plugin::PluginContext& context) {
  client::Service service = uaaService(BSSCatalogEndpoint(context), BSSErrorHandler, context);
  service.name = i18n::T("The provisioning catalog");
  return service;
}

client::Service CatalogService(std::string endpoint, sdk::plugin::PluginContext& context) {
  client::Service service;
  service.endpoint = std::move(endpoint);
  service.endpoint_variable = "RESOURCE_CATALOG_ENDPOINT";
  service.headers.Set("User-Agent", version::UserAgent());
  service.headers.Set("Authorization", context.IAMToken());
  service.headers.Set("Accept-Language", "*");
  service.token = client::Token::kIAM;
  service.on_error = CatalogErrorHandler;
  service.pages = client::Pages::kCatalog;
  service.name = i18n::T("The resource catalog");
  setCertificateChecks(service, context);
  service.timeout = std::chrono::seconds(context.HTTPTimeout());
  return service;
}

std::unique_ptr<PlatformClient> NewConsoleClient(sdk::plugin::PluginContext& context) {
  return std::make_unique<PlatformClient>(ConsoleService(context), context);
}

std::unique_ptr<PlatformClient> NewBSSCatalogClient(sdk::plugin::PluginContext& context) {
  return std::make_unique<PlatformClient>(BSSService(context), context);
}

std::unique_ptr<PlatformClient> NewResourceCatalogClient(std::string endpoint,
                                                         sdk::plugin::PluginContext& context) {
  return std::make_unique<PlatformClient>(CatalogService(std::move(endpoint), context), context);
}

sdk::rest::Client NewConsoleProbeClient(const std::string& endpoint, bool skip,
                                        sdk::plugin::PluginContext& context) {
  client::Service service = ConsoleService(context);
  service.skip_ssl_validation = false;
  service.skip_ssl_validation_for = skip ? endpoint : "";
  return sdk::rest::Client(client::NewSender(service), service.headers);
}

}  // namespace plugin::api
